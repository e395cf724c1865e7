#include "tessarytestmanager.h"
class TestTessaryOffline : public QObject
{
    Q_OBJECT
};
QTEST_GUILESS_MAIN(TestTessaryOffline)
#include "tst_tessaryoffline.moc"
