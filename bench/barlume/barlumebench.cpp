// Times the same images through Barlume::decodeImage, through zxing-cpp's
// ReadBarcodes with the options the facade uses, and through zbarimg, and
// prints the ratios. The facade should cost at most 10% over zxing-cpp on
// images that decode at the first try.
#include "barlume.h"

#include <ZXing/ReadBarcode.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTransform>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

struct Sample
{
    // Used only as the row label. The files on disk are numbered by index instead, since the names
    // hold spaces.
    QString name;
    QImage image;
    // Changes nothing in what is run or timed; it only adds a remark at the end of the printed
    // row.
    bool firstTry; // decodes without the facade's grey retry
    // Left empty in the list of samples. main sets it when it saves the image, which has to happen
    // before the runs that read from disk.
    QString path;
};

// Asks the writer for size 0 by 0 without margin, which gives one bit per module, and does the
// scaling and the quiet zone here. A symbol 33 modules wide at 6 pixels each becomes (33 + 2 * 4)
// * 6 = 246 pixels wide.
QImage plainSymbol(ZXing::BarcodeFormat format, const std::string& text, int module)
{
    const ZXing::BitMatrix bits = ZXing::MultiFormatWriter(format).setMargin(0).encode(text, 0, 0);
    const int quiet = 4;
    QImage image((bits.width() + 2 * quiet) * module, (bits.height() + 2 * quiet) * module, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < bits.height(); ++y)
        for (int x = 0; x < bits.width(); ++x)
            if (bits.get(x, y))
                painter.fillRect((x + quiet) * module, (y + quiet) * module, module, module, Qt::black);
    return image;
}

// A code photographed: turned, on an uneven ground, with sensor noise.
QImage photo(const QImage& code, QSize size, qreal degrees, int noise)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(205, 200, 190));
    gradient.setColorAt(1, QColor(245, 242, 236));
    painter.fillRect(image.rect(), gradient);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The origin moves to the middle of the image before the turn, so the code rotates about its
    // own centre and stays in the middle at whatever angle.
    painter.translate(size.width() / 2.0, size.height() / 2.0);
    painter.rotate(degrees);
    // A null code draws nothing, which is how the "no code" sample gets a page of bare ground and
    // noise.
    painter.drawImage(-code.width() / 2, -code.height() / 2, code);
    // Painting has to end before the loop below writes the pixels directly through scanLine.
    painter.end();
    // The fixed seed gives the same noise on each run of the program, so timings of different runs
    // are of identical images.
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // bounded leaves out its upper limit: with noise 12 it gives 0 to 24, so d runs from
            // -12 to 12. One d serves all three channels, so the noise changes brightness rather
            // than colour.
            const int d = int(random.bounded(2 * noise + 1)) - noise;
            const QRgb p = line[x];
            // qRgb keeps only the low eight bits of each channel. Without the clamp, white plus 12
            // would be 267 and wrap round to 11, a nearly black dot.
            line[x] = qRgb(std::clamp(qRed(p) + d, 0, 255), std::clamp(qGreen(p) + d, 0, 255),
                           std::clamp(qBlue(p) + d, 0, 255));
        }
    }
    return image;
}

QImage roundedCode(const QString& text, int side)
{
    // The engine owns the provider, so the pointer below is good only while this local engine
    // lives. The image is returned by value and outlasts both.
    QQmlEngine engine;
    Barlume::registerQMLImageProvider(engine);
    auto* provider = static_cast<QQuickImageProvider*>(engine.imageProvider(QStringLiteral("Barlume")));
    const QImage code = provider->requestImage("encode/" + text, nullptr, QSize(side, side));
    // The margin is a tenth of the side asked for, all round: 60 pixels for 600. The page is
    // measured from the image that came back, not from the requested size.
    QImage page(code.width() + side / 5, code.height() + side / 5, QImage::Format_RGB32);
    page.fill(Qt::white);
    // The painter is a temporary and ends with this statement, so nothing is painting on the page
    // when it is returned.
    QPainter(&page).drawImage(side / 10, side / 10, code);
    return page;
}

// Median times of the runs, taken in turns so that both see the same load
// and cache state.
std::vector<double> medianMs(int repetitions, const std::vector<std::function<void()>>& runs)
{
    // One series per run, in the order given; the medians come back in that same order, and
    // callers pick them by index.
    std::vector<std::vector<double>> times(runs.size());
    for (const auto& run : runs)
        run(); // warm-up
    for (int i = 0; i < repetitions; ++i) {
        for (std::size_t r = 0; r < runs.size(); ++r) {
            QElapsedTimer timer;
            timer.start();
            runs[r]();
            times[r].push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    std::vector<double> medians;
    for (auto& series : times) {
        std::sort(series.begin(), series.end());
        // With 15 repetitions this is index 7, the middle one; with an even count it is the upper
        // of the two middle values. It needs at least one repetition.
        medians.push_back(series[series.size() / 2]);
    }
    return medians;
}

// Reads the pixels in place as four bytes each, blue first, so the image must be Format_RGB32, as
// all the samples are. The result is empty when no symbol is found.
QString zxingDirect(const QImage& image)
{
    // The options the facade gives: defaults, matrix codes, one symbol.
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::MatrixCodes);
    hints.setMaxNumberOfSymbols(1);
    const ZXing::Results results = ZXing::ReadBarcodes(
        {image.constBits(), image.width(), image.height(), ZXing::ImageFormat::BGRX, int(image.bytesPerLine())},
        hints);
    return results.empty() ? QString() : QString::fromStdString(results.front().text());
}

// Mean time per image of one zbarimg run over the file given `repetitions`
// times, so that its start-up is shared out; -1 when zbarimg is missing.
double zbarMs(const QString& path, int repetitions, QString* text)
{
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    // The text is left untouched here, so the caller's string stays empty and the row shows zbar
    // as having found nothing.
    if (zbarimg.isEmpty())
        return -1;
    QStringList arguments = {QStringLiteral("-q"), QStringLiteral("--raw")};
    for (int i = 0; i < repetitions; ++i)
        arguments << path;
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(zbarimg, arguments);
    // -1 waits without a limit; the default of 30 seconds could cut off a long run over large
    // images.
    process.waitForFinished(-1);
    // Taken before the output is read, so handling the text is not counted. A run of 300 ms over
    // 15 copies counts as 20 ms per image.
    const double ms = timer.nsecsElapsed() / 1e6 / repetitions;
    *text = QString::fromUtf8(process.readAllStandardOutput()).section(u'\n', 0, 0);
    return ms;
}

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    // An argument that is not a number reads as 0 and, like anything below 3, becomes 3.
    const int repetitions = argc > 1 ? std::max(3, atoi(argv[1])) : 15;
    QTextStream out(stdout);

    // Removes the directory and the images in it when main returns, so the paths stay valid for
    // all the runs.
    QTemporaryDir dir;
    const std::string link = "https://parlo.example/invite/7f3a9c2e?from=barlume&lang=en";
    std::vector<Sample> samples = {
        {"qr 330px plain", plainSymbol(ZXing::BarcodeFormat::QRCode, link, 6), true, {}},
        {"qr 600px rounded", roundedCode(QString::fromStdString(link), 600), true, {}},
        {"qr v10 800px rounded", roundedCode(QString(150, u'w'), 800), true, {}},
        {"datamatrix 400px", plainSymbol(ZXing::BarcodeFormat::DataMatrix, link, 8), true, {}},
        {"photo 1000x750", photo(plainSymbol(ZXing::BarcodeFormat::QRCode, link, 7), {1000, 750}, 17, 12), true, {}},
        {"camera 3000x2000", photo(plainSymbol(ZXing::BarcodeFormat::QRCode, link, 14), {3000, 2000}, 9, 8), true, {}},
        {"no code 800x600", photo(QImage(), {800, 600}, 0, 10), false, {}},
    };
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i].path = dir.filePath(QStringLiteral("sample%1.png").arg(i));
        // PNG is lossless, so the runs from file decode the same pixels as those in memory.
        samples[i].image.save(samples[i].path);
    }

    Barlume barlume;
    out << "repetitions: " << repetitions << " (median per image, ms)\n";
    out << qSetFieldWidth(22) << Qt::left << "image" << qSetFieldWidth(10) << Qt::right << "facade"
        << "zxing" << "ratio" << "fromFile" << "zbarimg" << "zbar/file" << qSetFieldWidth(0) << "  found\n";
    for (const Sample& sample : samples) {
        // Both facade runs write facadeText. The one from file comes last in each turn, so the
        // "found" column shows its result.
        QString facadeText, directText, zbarText;
        const std::vector<double> ms = medianMs(
            repetitions, {[&] { facadeText = barlume.decodeImage(sample.image); },
                          [&] { directText = zxingDirect(sample.image); },
                          [&] { facadeText = barlume.decodeImageFromFile(sample.path); }});
        // The indices follow the order of the runs in the list above; a run added or moved there
        // must be matched here.
        const double facade = ms[0];
        const double direct = ms[1];
        const double fromFile = ms[2];
        const double zbar = zbarMs(sample.path, repetitions, &zbarText);
        // The field width holds for each item written until it is changed, so it goes back to 0
        // before the free text. A facade time of 2.20 against 2.00 prints as 1.100, just at the
        // 10% limit.
        out << qSetFieldWidth(22) << Qt::left << sample.name << qSetFieldWidth(10) << Qt::right
            << QString::number(facade, 'f', 2) << QString::number(direct, 'f', 2)
            << QString::number(facade / direct, 'f', 3) << QString::number(fromFile, 'f', 2)
            << (zbar < 0 ? QStringLiteral("n/a") : QString::number(zbar, 'f', 2))
            << (zbar < 0 ? QStringLiteral("n/a") : QString::number(zbar / fromFile, 'f', 2)) << qSetFieldWidth(0)
            << "  " << (facadeText.isEmpty() ? "-" : "facade") << (directText.isEmpty() ? " -" : " zxing")
            << (zbarText.isEmpty() ? " -" : " zbar") << (sample.firstTry ? "" : "  (not a first-try image)")
            << '\n';
    }
    out << "ratio = facade / zxing-cpp in memory; zbar/file = zbarimg / facade from the same file\n";

    // Files a caller hands over with bounds of 1000 by 1000: the short side
    // is scaled to the bound, within the pixel budget.
    struct Bounded
    {
        QString name;
        QImage image;
    };
    QImage sliver(1, 32, QImage::Format_RGB32);
    sliver.fill(Qt::white);
    const QImage screenshot =
        photo(plainSymbol(ZXing::BarcodeFormat::QRCode, link, 9), {1080, 2400}, 0, 4);
    const std::vector<Bounded> bounded = {
        {"sliver 1x32", sliver},
        {"sliver 32x1", sliver.transformed(QTransform().rotate(90))},
        {"screenshot 1080x2400", screenshot},
    };
    out << "\nbounded 1000 x 1000, from file (median ms)\n";
    for (std::size_t i = 0; i < bounded.size(); ++i) {
        const QString path = dir.filePath(QStringLiteral("bounded%1.png").arg(i));
        bounded[i].image.save(path);
        QString text;
        // A fifth of the repetitions, but at least 3: the default 15 gives 3, and 40 gives 8.
        // There is a single run, so its median is the front one.
        const double ms =
            medianMs(std::max(3, repetitions / 5), {[&] { text = barlume.decodeImageFromFile(path, 1000, 1000); }})
                .front();
        out << qSetFieldWidth(22) << Qt::left << bounded[i].name << qSetFieldWidth(10) << Qt::right
            << QString::number(ms, 'f', 2) << qSetFieldWidth(0) << "  " << (text.isEmpty() ? "-" : "found")
            << '\n';
    }
    return 0;
}
