/*
 * Checks gzip and zlib decompression for correct output, exact error texts, size limits and peak
 * memory. The data functions build rows of compressed input with the result each should give, and
 * the function of the same name without the suffix runs once per row, so both must agree on column
 * names and types. Refusals are expected as std::runtime_error. The memory test depends on its
 * order: it reads the resident size, resets the kernel's peak, inflates, and only then reads the
 * peak.
 */
#include "gziputil.h"
#include "residentsize.h"
#include "testcompress.h"

#include <QtTest>

#include <sys/mman.h>

#include <stdexcept>

class tst_GzipUtil : public QObject
{
    Q_OBJECT

private slots:
    void inflate_data();
    void inflate();
    void defaultInputLimit();
    void peakMemory_data();
    void peakMemory();
};

// The messages are compared in full, so these must match the thrown text character for character,
// spelling included.
static const char InputTooLarge[] = "size may use more memory than intended when decompressing";
static const char OutputTooLarge[] = "size of output string will use more memory then intended when decompressing";
static const char Truncated[] = "compressed data is truncated";

// A stream whose inflated size is an exact multiple (at least 2) of the
// codec's growth step, twice the input size: the last step ends exactly at
// the stream's end.
static QByteArray chunkBoundaryContent()
{
    // The compressed size changes with the length, so each length is tried in turn; the loop has
    // no upper end and stops only at a match. A 29-byte stream, for example, gives a step of 58,
    // and a length of 2030 fits because it is exactly 35 steps.
    for (int length = 2000;; ++length) {
        const QByteArray content(length, 'z');
        const int step = 2 * gzipCompress(content).size();
        if (length % step == 0 && length / step >= 2)
            return content;
    }
}

void tst_GzipUtil::inflate_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<qulonglong>("limit"); // 0: gziputil::decompress and its default
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("throws");
    QTest::addColumn<QString>("error");

    const QByteArray abc("abc");
    const QByteArray gzAbc = gzipCompress(abc);
    QTest::newRow("empty") << QByteArray() << 0ULL << QByteArray() << false << QString();
    QTest::newRow("gzip") << gzAbc << 0ULL << abc << false << QString();
    QTest::newRow("zlib") << zlibCompress(abc, 15) << 0ULL << abc << false << QString();

    const QByteArray big = QByteArray("sticker frame ").repeated(20000);
    QTest::newRow("many growth steps") << gzipCompress(big) << 0ULL << big << false << QString();
    // Without a stated size (zlib), or with one that is too small, the output
    // is counted first and inflated again.
    QTest::newRow("zlib, no stated size") << zlibCompress(big, 15) << 0ULL << big << false << QString();
    // A gzip stream ends with its inflated size in four bytes. With four zeros appended, those
    // last bytes say 0 instead of 280000 (14 characters, 20000 times).
    QTest::newRow("gzip, trailing bytes state too little")
        << gzipCompress(big) + QByteArray(4, '\0') << 0ULL << big << false << QString();

    QTest::newRow("concatenated members: first only")
        << gzAbc + gzipCompress("def") << 0ULL << abc << false << QString();
    QTest::newRow("trailing bytes ignored") << gzAbc + "garbage" << 0ULL << abc << false << QString();

    const QByteArray gzBig = gzipCompress(big);
    QTest::newRow("truncated mid-stream") << gzBig.left(gzBig.size() / 2) << 0ULL << QByteArray()
                                          << true << QString::fromLatin1(Truncated);
    // The trailer is eight bytes, checksum then size. Dropping three keeps the data and the
    // checksum but cuts the size short, so complete output alone must not count as success.
    QTest::newRow("truncated trailer") << gzAbc.left(gzAbc.size() - 3) << 0ULL << QByteArray()
                                       << true << QString::fromLatin1(Truncated);
    // A gzip header without optional fields is ten bytes, so no deflate data is left here.
    QTest::newRow("header only") << gzAbc.left(10) << 0ULL << QByteArray() << true << QString::fromLatin1(Truncated);

    QByteArray badCrc = gzAbc;
    // Eight bytes from the end is the first checksum byte. XOR with a nonzero value is certain to
    // change it, whatever it was.
    badCrc[badCrc.size() - 8] = char(badCrc[badCrc.size() - 8] ^ 0x55);
    QTest::newRow("corrupt checksum") << badCrc << 0ULL << QByteArray() << true << QStringLiteral("incorrect data check");
    QByteArray badBlock = gzAbc;
    // Byte 10 is the first one after the header. Its bits 1 and 2 hold the block type, and 0xff
    // sets both.
    badBlock[10] = char(0xff); // block type 3 does not exist
    QTest::newRow("corrupt block") << badBlock << 0ULL << QByteArray() << true << QStringLiteral("invalid block type");
    QTest::newRow("plain text") << QByteArray("just some text") << 0ULL << QByteArray()
                                << true << QStringLiteral("incorrect header check");

    // A zlib stream that needs a preset dictionary: zlib gives no message.
    {
        z_stream stream{};
        deflateInit(&stream, Z_DEFAULT_COMPRESSION);
        const char dictionary[] = "abcabcabc";
        // The dictionary has to be set after deflateInit and before the first deflate call, so
        // that the stream header announces it. The length leaves out the terminating null.
        deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(dictionary), sizeof dictionary - 1);
        QByteArray out(256, Qt::Uninitialized);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(abc.constData()));
        stream.avail_in = uInt(abc.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = uInt(out.size());
        // A single Z_FINISH call completes the stream only if the buffer has room for all of it;
        // 256 bytes is ample for three bytes of input. total_out then gives the length to keep.
        deflate(&stream, Z_FINISH);
        out.resize(int(stream.total_out));
        deflateEnd(&stream);
        QTest::newRow("preset dictionary") << out << 0ULL << QByteArray() << true << QString();
    }

    const QByteArray exact = chunkBoundaryContent();
    const QByteArray gzExact = gzipCompress(exact);
    QTest::newRow("output ends at a step, limit == size")
        << gzExact << qulonglong(exact.size()) << exact << false << QString();
    // The content is at least two steps, which is four times the input, so this limit passes the
    // input check and the refusal has to come from the output.
    QTest::newRow("output over the limit")
        << gzExact << qulonglong(exact.size() - 1) << QByteArray() << true << QString::fromLatin1(OutputTooLarge);
    // One below twice the input: a 23-byte stream gets a limit of 45, while twice its size is 46.
    QTest::newRow("input over half the limit")
        << gzAbc << qulonglong(2 * gzAbc.size() - 1) << QByteArray() << true << QString::fromLatin1(InputTooLarge);
}

void tst_GzipUtil::inflate()
{
    QFETCH(QByteArray, input);
    QFETCH(qulonglong, limit);
    QFETCH(QByteArray, expected);
    QFETCH(bool, throws);
    QFETCH(QString, error);

    std::string output;
    try {
        if (limit)
            gziputil::Decompressor(std::size_t(limit)).decompress(output, input.constData(), std::size_t(input.size()));
        else
            output = gziputil::decompress(input.constData(), std::size_t(input.size()));
    } catch (const std::runtime_error& e) {
        // A row that should succeed fails here with the exception's own text in the log.
        QVERIFY2(throws, e.what());
        QCOMPARE(QString::fromLatin1(e.what()), error);
        return;
    }
    QVERIFY2(!throws, "no exception thrown");
    QCOMPARE(QByteArray::fromStdString(output), expected);
}

void tst_GzipUtil::defaultInputLimit()
{
    // Untouched anonymous pages: the size check must come before any read.
    const std::size_t size = 500000001;
    void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // mmap signals failure with MAP_FAILED, not null. The guard is created after this check so
    // that it unmaps only a real mapping, and it also covers the early returns inside the test
    // macros.
    QVERIFY(data != MAP_FAILED);
    const auto unmap = qScopeGuard([&] { munmap(data, size); });
    const char* bytes = static_cast<const char*>(data);

    QVERIFY_THROWS_EXCEPTION(std::runtime_error, gziputil::decompress(bytes, size));
    // The macro above proves that the call throws but gives no access to the message, so the call
    // is repeated to compare the text.
    try {
        gziputil::decompress(bytes, size);
    } catch (const std::runtime_error& e) {
        QCOMPARE(QString::fromLatin1(e.what()), QString::fromLatin1(InputTooLarge));
    }
}

// Bombs around a limit small enough for CI: zeros inflate about 1000-fold.
static constexpr qint64 BombLimit = 200000000;

// AddressSanitizer adds one shadow byte per eight bytes of heap, written when
// a block is freed, and some pages of its own; the benchmark measures the
// codec alone, without it.
#if defined(__SANITIZE_ADDRESS__)
static constexpr qint64 AsanShadow = BombLimit / 8 + 8 * 1024 * 1024;
#else
static constexpr qint64 AsanShadow = 0;
#endif

void tst_GzipUtil::peakMemory_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<qint64>("inflated"); // -1: refused

    const qint64 under = BombLimit - 1000000;
    const qint64 over = BombLimit + 1;
    QTest::newRow("gzip just under") << compressedZeros(under, 15 + 16) << under;
    QTest::newRow("gzip just over") << compressedZeros(over, 15 + 16) << qint64(-1);
    // No stated size: the output is counted first, then inflated again.
    QTest::newRow("zlib just under") << compressedZeros(under, 15) << under;
    QTest::newRow("zlib just over") << compressedZeros(over, 15) << qint64(-1);
    // Four trailing bytes (ignored after the stream) that state a size just
    // under the limit: the codec fills that much before it finds out.
    QByteArray lying = compressedZeros(over, 15 + 16);
    // The step is taken from the final input size, including the four bytes still to be added, and
    // claimed is its largest multiple within the limit. An input of 195000 bytes would give a step
    // of 390000 and a claim of 512 steps, 199680000.
    const qint64 step = 2 * (lying.size() + 4);
    const quint32 claimed = quint32(BombLimit / step * step);
    // Low byte first, the order in which gzip stores its size field.
    for (int i = 0; i < 4; ++i)
        lying.append(char(claimed >> (8 * i)));
    QTest::newRow("over, trailer claims just under") << lying << qint64(-1);
}

void tst_GzipUtil::peakMemory()
{
    QFETCH(QByteArray, input);
    QFETCH(qint64, inflated);
    QVERIFY(!input.isEmpty());
    const qint64 step = 2 * input.size();

    // The input is already in memory here, so subtracting this value leaves what decompression
    // adds.
    const qint64 before = residentBytes("VmRSS");
    QVERIFY(before > 0);
    if (!resetPeakResidentSize())
        QSKIP("this kernel cannot reset the peak resident size");
    std::string output;
    bool refused = false;
    try {
        gziputil::Decompressor(BombLimit).decompress(output, input.constData(), std::size_t(input.size()));
    } catch (const std::runtime_error& e) {
        QCOMPARE(QString::fromLatin1(e.what()), QString::fromLatin1(OutputTooLarge));
        refused = true;
    }
    // The peak mark keeps its highest value after memory is freed, so a refused row can still be
    // measured once the exception has been caught.
    const qint64 peak = residentBytes("VmHWM") - before;
    qInfo("peak resident growth %.1f MB for a %.1f MB limit and a %.2f MB step", peak / 1e6, BombLimit / 1e6,
          step / 1e6);

    QCOMPARE(refused, inflated < 0);
    if (!refused) {
        QCOMPARE(qint64(output.size()), inflated);
        QVERIFY(output.find_first_not_of('\0') == std::string::npos);
    }
    // One growth step beyond the limit is allowed: with a step of 390000 and no sanitizer the
    // bound is 200390000 bytes.
    QVERIFY2(peak <= BombLimit + step + AsanShadow, qPrintable(QString::number(peak)));
}

QTEST_GUILESS_MAIN(tst_GzipUtil)
#include "tst_gziputil.moc"
