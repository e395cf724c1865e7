#include <QtTest>
class tst_SceneKeyboard : public QObject { Q_OBJECT }; QTEST_MAIN(tst_SceneKeyboard)
#include "tst_scenekeyboard.moc"
