// The drive's enumerations and its file-type rules.
#include "tessarydefine.h"
#include "tessarynode.h"

#include <QMetaEnum>
#include <QSignalSpy>
#include <QTest>

using namespace TessaryDefine;

// Table-driven checks of pure rules. Each slot with a matching _data slot runs once per row of
// that table. The nodes under test are plain locals built from nullptr, so no server, store or
// event loop is involved and each row starts from a fresh node.
class TestTessaryDefine : public QObject
{
    Q_OBJECT

private slots:
    void enumerations_data();
    void enumerations();
    void fileSuffix_data();
    void fileSuffix();
    void updateFileInfo_data();
    void updateFileInfo();
    void updateFileInfoSignalsOnlyChanges();
    void checkName_data();
    void checkName();
    void renameChangesType();
    void suffixTable_data();
    void suffixTable();
};

// keyCount is the number of enumerators, not the highest value, so both columns are needed to
// notice a gap. DriveFileType has 13 keys while File_All is already 13, and TessaryPage has 11
// keys while Page_SelectPath is 256.
void TestTessaryDefine::enumerations_data()
{
    QTest::addColumn<QByteArray>("enumName");
    QTest::addColumn<int>("keyCount");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<int>("value");
    // QML names these enumerators; the misspellings are part of that name.
    QTest::newRow("node types") << QByteArray("DriveNodeType") << 4 << QByteArray("Node_Recycled") << 3;
    QTest::newRow("file types") << QByteArray("DriveFileType") << 13 << QByteArray("File_All") << 13;
    QTest::newRow("no file type 2") << QByteArray("DriveFileType") << 13 << QByteArray("File_Recycled") << 3;
    QTest::newRow("time windows") << QByteArray("ModifyTimeType") << 7 << QByteArray("ModifyTime_Last_7_days") << 3;
    QTest::newRow("sync states") << QByteArray("NodeSyncState") << 3 << QByteArray("SyncState_Finished") << 2;
    QTest::newRow("file states") << QByteArray("FileState") << 3 << QByteArray("FileState_Download") << 2;
    QTest::newRow("sort types") << QByteArray("SortType") << 4 << QByteArray("Sort_UpdateTime") << 3;
    QTest::newRow("pages") << QByteArray("TessaryPage") << 11 << QByteArray("Page_SelectPath") << 256;
    QTest::newRow("sections") << QByteArray("SectionType") << 3 << QByteArray("SectionType_This_Month") << 1;
    QTest::newRow("detailed states") << QByteArray("DetailedState") << 8 << QByteArray("DetailedState_Creat_Fail")
                                     << 4;
    QTest::newRow("error codes") << QByteArray("OperataionErrorCode") << 8 << QByteArray("ErrorCode_NotEnoughSpace")
                                 << 6;
}

// Looks everything up by string through the namespace's meta-object, the way QML sees it. Renaming
// or renumbering an enumerator therefore fails here even if all the C++ still compiles.
void TestTessaryDefine::enumerations()
{
    QFETCH(QByteArray, enumName);
    QFETCH(int, keyCount);
    QFETCH(QByteArray, key);
    QFETCH(int, value);
    const QMetaObject& meta = TessaryDefine::staticMetaObject;
    // The table has eleven rows for ten enumerations, because DriveFileType appears twice. An
    // enumeration added to the namespace breaks this count until it is raised, which is the
    // reminder to add a row.
    QCOMPARE(meta.enumeratorCount(), 10);
    const int index = meta.indexOfEnumerator(enumName.constData());
    QVERIFY(index >= 0);
    const QMetaEnum metaEnum = meta.enumerator(index);
    QVERIFY(!metaEnum.isFlag());
    QVERIFY(!metaEnum.isScoped());
    QCOMPARE(metaEnum.keyCount(), keyCount);
    // keyToValue returns -1 for an unknown key, so ok tells a missing key apart from a real value.
    bool ok = false;
    QCOMPARE(metaEnum.keyToValue(key.constData(), &ok), value);
    QVERIFY(ok);
}

void TestTessaryDefine::fileSuffix_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("last dot wins") << "archive.tar.gz" << "gz";
    QTest::newRow("lower case") << "Photo.JPG" << "jpg";
    QTest::newRow("no dot") << "README" << "";
    QTest::newRow("trailing dot") << "name." << "";
    // A leading dot counts as the separator like any other, so the whole rest of ".profile" is its
    // suffix.
    QTest::newRow("hidden file") << ".profile" << "profile";
}

void TestTessaryDefine::fileSuffix()
{
    QFETCH(QString, name);
    QFETCH(QString, suffix);
    QCOMPARE(TessaryNode::getFileSuffix(name), suffix);
}

// The numeric type decides first: 0 and 2 give photos, 4 video and 6 audio, whatever the format
// says. In the rows for 1, 3 and 5 the format string decides.
void TestTessaryDefine::updateFileInfo_data()
{
    QTest::addColumn<QVariantMap>("media");
    QTest::addColumn<int>("fileType");
    QTest::newRow("type 2 ignores format") << QVariantMap{{"type", 2}, {"format", "pdf"}} << int(File_Photos);
    QTest::newRow("type 0") << QVariantMap{{"type", 0}, {"format", "zip"}} << int(File_Photos);
    QTest::newRow("type 4") << QVariantMap{{"type", 4}, {"format", "pdf"}} << int(File_Video);
    QTest::newRow("type 6") << QVariantMap{{"type", 6}} << int(File_Audio);
    QTest::newRow("type 1 reads format") << QVariantMap{{"type", 1}, {"format", "pdf"}} << int(File_Pdf);
    QTest::newRow("wma is video first") << QVariantMap{{"type", 5}, {"format", "wma"}} << int(File_Video);
    QTest::newRow("empty format") << QVariantMap{{"type", 5}, {"format", ""}} << int(File_Unknown);
    QTest::newRow("unknown format") << QVariantMap{{"type", 3}, {"format", "xyz"}} << int(File_Unknown);
    // The format is matched as it comes, unlike a file name, whose suffix getFileSuffix turns to
    // lower case first: "Photo.JPG" gives "jpg", but the format "JPG" matches nothing.
    QTest::newRow("case-sensitive format") << QVariantMap{{"type", 5}, {"format", "JPG"}} << int(File_Unknown);
    // A missing key reads as 0 from the map, so this lands on photos and the "pdf" is ignored.
    QTest::newRow("no type is 0") << QVariantMap{{"format", "pdf"}} << int(File_Photos);
}

void TestTessaryDefine::updateFileInfo()
{
    QFETCH(QVariantMap, media);
    QFETCH(int, fileType);
    TessaryNode node(nullptr);
    // No row expects File_Compressed, so a row passes only if updateFileInfo really writes the
    // type.
    node.setFileType(File_Compressed);
    node.updateFileInfo(media);
    QCOMPARE(int(node.fileType()), fileType);
}

void TestTessaryDefine::updateFileInfoSignalsOnlyChanges()
{
    TessaryNode node(nullptr);
    QSignalSpy spy(&node, &TessaryNode::fileTypeChanged);
    node.updateFileInfo({{"type", 5}, {"format", "pdf"}});
    // The same data again leaves the type at File_Pdf, so the signal must stay silent.
    node.updateFileInfo({{"type", 5}, {"format", "pdf"}});
    QCOMPARE(spy.count(), 1);
}

// A new name is accepted when its suffix, in any case, fits the type the node already has and its
// first character is not a forbidden one. Further inside the name a slash passes.
void TestTessaryDefine::checkName_data()
{
    QTest::addColumn<int>("fileType");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("doc, other case") << int(File_Doc) << "notes.TXT" << true;
    QTest::newRow("doc, slash inside") << int(File_Doc) << "a/b.txt" << true;
    QTest::newRow("doc to pdf") << int(File_Doc) << "notes.pdf" << false;
    QTest::newRow("leading dot") << int(File_Doc) << ".notes.txt" << false;
    QTest::newRow("empty") << int(File_Doc) << "" << false;
    QTest::newRow("pdf upper case") << int(File_Pdf) << "final.PDF" << true;
    QTest::newRow("pdf to txt") << int(File_Pdf) << "final.txt" << false;
    QTest::newRow("unknown never") << int(File_Unknown) << "x.bin" << false;
    QTest::newRow("folder never") << int(File_Folder) << "x" << false;
    // Ten characters, one row each. "a.txt" follows the character, so the suffix fits File_Doc and
    // only the first character can cause the refusal.
    const QString forbidden = QStringLiteral("./:\"\\*?<>|");
    for (const QChar c : forbidden)
        QTest::addRow("leading %c", c.toLatin1()) << int(File_Doc) << QString(c) + "a.txt" << false;
}

void TestTessaryDefine::checkName()
{
    QFETCH(int, fileType);
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    TessaryNode node(nullptr);
    node.setFileType(short(fileType));
    QCOMPARE(node.checkName(name), accepted);
}

// "wma" fits an audio node when checkName is asked, yet the type lookup gives video. An accepted
// rename can therefore still change the type: a.mp3 is audio, a.wma passes the check, and the node
// then becomes video.
void TestTessaryDefine::renameChangesType()
{
    TessaryNode node(nullptr);
    node.setName("a.mp3");
    node.updateTypeForRaname();
    QCOMPARE(int(node.fileType()), int(File_Audio));
    QVERIFY(node.checkName("a.wma"));
    // Created after the first type was set, so it counts only the change from audio to video.
    QSignalSpy spy(&node, &TessaryNode::fileTypeChanged);
    node.setName("a.wma");
    node.updateTypeForRaname();
    QCOMPARE(int(node.fileType()), int(File_Video));
    QCOMPARE(spy.count(), 1);
}

// One sample suffix for each type, written without the dot and in lower case, plus one that is in
// no list and must fall back to File_Unknown.
void TestTessaryDefine::suffixTable_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<int>("fileType");
    QTest::newRow("pdf") << "pdf" << int(File_Pdf);
    QTest::newRow("ini") << "ini" << int(File_Doc);
    QTest::newRow("numbers") << "numbers" << int(File_Excel);
    QTest::newRow("qvg") << "qvg" << int(File_Photos);
    QTest::newRow("3gp") << "3gp" << int(File_Video);
    QTest::newRow("mp2") << "mp2" << int(File_Audio);
    QTest::newRow("apkg") << "apkg" << int(File_Installation);
    QTest::newRow("7z") << "7z" << int(File_Compressed);
    QTest::newRow("none") << "exe2" << int(File_Unknown);
}

void TestTessaryDefine::suffixTable()
{
    QFETCH(QString, suffix);
    QFETCH(int, fileType);
    QCOMPARE(TessaryNode::fileTypeOfSuffix(suffix), fileType);
}

QTEST_GUILESS_MAIN(TestTessaryDefine)
#include "tst_tessarydefine.moc"
