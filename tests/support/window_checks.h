#pragma once
// Checks shared by the window tests: the page box of a printed PDF, printing
// through the application's printer into a file, optional screenshots, saved
// charts' content, clipped controls, and Escape leaving a window open.
#include <QCoreApplication>
#include <QFile>
#include <QPageLayout>
#include <QPrinter>
#include <QRegularExpression>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <ostream>
#include <string>

#include "platform/ui/application.h"

// Failures show texts as texts rather than as arrays of characters.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace quorvane::test {

/// The first page box of a PDF written by the toolkit, in points.
inline QSizeF pdfMediaBox(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression box(QStringLiteral(R"(/MediaBox\s*\[\s*0\s+0\s+([\d.]+)\s+([\d.]+)\s*\])"));
    const auto m = box.match(QString::fromLatin1(f.readAll()));
    return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

/// Points the application's printer at a PDF file, portrait, for the life of
/// the object, so a window's Print Graph writes there without a dialog.
class PrintToPdf {
public:
    explicit PrintToPdf(const std::string& file) : printer_(ui::appPrinter())
    {
        format_ = printer_.outputFormat();
        name_ = printer_.outputFileName();
        printer_.setOutputFormat(QPrinter::PdfFormat);
        printer_.setOutputFileName(QString::fromStdString(file));
        printer_.setPageOrientation(QPageLayout::Portrait);
    }
    ~PrintToPdf()
    {
        printer_.setOutputFormat(format_);
        printer_.setOutputFileName(name_);
    }
    PrintToPdf(const PrintToPdf&) = delete;
    PrintToPdf& operator=(const PrintToPdf&) = delete;
    QPrinter& printer() { return printer_; }

private:
    QPrinter& printer_;
    QPrinter::OutputFormat format_;
    QString name_;
};

/// Saves a picture of `w` as <name>.png in $QUORVANE_SCREENSHOTS when that is
/// set (for looking at the windows by hand, under Xvfb or offscreen).
inline void screenshot(QWidget& w, const char* name)
{
    const QString dir = qEnvironmentVariable("QUORVANE_SCREENSHOTS");
    if (dir.isEmpty())
        return;
    // Let queued layouts and chart redraws happen first, as they do on screen.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    w.grab().save(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

} // namespace quorvane::test

#include <QProcess>
#include <QStandardPaths>
#include <optional>

namespace quorvane::test {

/// What `program` wrote on standard output, or nothing where it is not installed
/// or fails.
inline std::optional<QString> programOutput(const QString& program, const QStringList& arguments)
{
    if (QStandardPaths::findExecutable(program).isEmpty())
        return std::nullopt;
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput());
}

/// The images a PDF holds, one line each of `pdfimages -list` (poppler-utils);
/// nothing where pdfimages is missing.
inline std::optional<QStringList> pdfImages(const QString& pdf)
{
    const auto out = programOutput(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    if (!out)
        return std::nullopt;
    QStringList lines = out->split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Two header lines: the column names and a rule.
    return lines.mid(2);
}

/// The words of a PDF with their boxes, as `pdftotext -bbox` (poppler-utils) finds
/// them; nothing where pdftotext is missing.
struct PdfWord {
    QString text;
    QRectF box; // in points
};
inline std::optional<std::vector<PdfWord>> pdfWords(const QString& pdf)
{
    const auto out = programOutput(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    if (!out)
        return std::nullopt;
    static const QRegularExpression word(
        QStringLiteral(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    std::vector<PdfWord> words;
    for (auto it = word.globalMatch(*out); it.hasNext();) {
        const auto m = it.next();
        const QPointF from(m.captured(1).toDouble(), m.captured(2).toDouble());
        const QPointF to(m.captured(3).toDouble(), m.captured(4).toDouble());
        words.push_back({m.captured(5), QRectF(from, to)});
    }
    return words;
}

} // namespace quorvane::test

#include <QXmlStreamReader>

namespace quorvane::test {

/// The text a saved chart file draws and the pictures it holds: an SVG read as XML
/// (its <text> and <image> elements), a PDF through pdftotext and pdfimages
/// (poppler-utils). nullopt for a file that cannot be read, or a PDF where poppler
/// is missing.
struct ChartFileContent {
    QString text; ///< each text element (SVG) or line (PDF) on a line of its own
    int images = 0;
};
inline std::optional<ChartFileContent> chartFileContent(const QString& file)
{
    ChartFileContent c;
    if (file.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
        const auto text = programOutput(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
        const auto images = pdfImages(file);
        if (!text || !images)
            return std::nullopt;
        c.text = *text;
        c.images = static_cast<int>(images->size());
        return c;
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QXmlStreamReader xml(&f);
    int inText = 0;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (xml.name() == QLatin1String("image"))
                ++c.images;
            if (xml.name() == QLatin1String("text"))
                ++inText;
        } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("text")) {
            --inText;
            c.text += QLatin1Char('\n');
        } else if (token == QXmlStreamReader::Characters && inText > 0) {
            c.text += xml.text();
        }
    }
    if (xml.hasError())
        return std::nullopt;
    return c;
}

} // namespace quorvane::test

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace quorvane::test {

/// The visible controls of `window` (buttons, fields, lists, labels, group boxes)
/// that do not show whole: cut by the edge of the window or of a widget they lie
/// in, or squeezed below the least size they need. Each is named by its object
/// name, else its text.
inline QStringList clippedControls(const QWidget& window)
{
    QStringList out;
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        if (w->isWindow() || !w->isVisibleTo(&window))
            continue;
        const auto* button = qobject_cast<const QAbstractButton*>(w);
        const auto* label = qobject_cast<const QLabel*>(w);
        const auto* box = qobject_cast<const QGroupBox*>(w);
        if (!button && !label && !box && !qobject_cast<const QLineEdit*>(w) && !qobject_cast<const QComboBox*>(w))
            continue;
        QString name = w->objectName();
        if (name.isEmpty())
            name = button ? button->text() : label ? label->text() : box ? box->title() : QStringLiteral("?");
        QRect shown(w->mapTo(&window, QPoint(0, 0)), w->size());
        for (const QWidget* p = w->parentWidget(); p && p != &window; p = p->parentWidget())
            shown &= QRect(p->mapTo(&window, QPoint(0, 0)), p->size());
        shown &= window.rect();
        if (shown.size() != w->size())
            out << name + QStringLiteral(" cut");
        const QSize least = w->minimumSizeHint();
        // A wrapped label's least width is a guess of the toolkit's: only its height counts.
        const bool wraps = label && label->wordWrap();
        if (w->height() < least.height() || (!wraps && w->width() < least.width()))
            out << name + QStringLiteral(" squeezed");
    }
    return out;
}

} // namespace quorvane::test

#include <QTest>
#include <gtest/gtest.h>
#include <initializer_list>

namespace quorvane::test {

/// Escape pressed with the focus on each of `focus` leaves `window` open and a typed
/// `field` as it was; its Close button still closes it.
inline void expectEscapeKeepsOpen(QWidget& window, std::initializer_list<QWidget*> focus, QAbstractButton& close,
                                  const QLineEdit* field = nullptr)
{
    const QString typed = field ? field->text() : QString();
    for (QWidget* f : focus) {
        SCOPED_TRACE(f->objectName().toStdString());
        QTest::keyClick(f, Qt::Key_Escape);
        QCoreApplication::processEvents();
        EXPECT_TRUE(window.isVisible());
        if (field)
            EXPECT_EQ(field->text(), typed);
    }
    QTest::mouseClick(&close, Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
}

} // namespace quorvane::test
