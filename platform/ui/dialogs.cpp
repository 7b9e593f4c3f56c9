/*
 * Implements the dialog service for the windows. The toolkit-backed version uses message boxes,
 * file dialogs, the printer set-up dialog and a small size form. A global slot holds a service a
 * test can install instead. dialogs() returns the installed service when one is set and the
 * toolkit one otherwise, so a service installed by setDialogs takes effect on the next call. File
 * dialogs take bar-separated filters, which toolkitFilter converts to the toolkit's form. Open and
 * save both go through run(), which applies the default suffix and suggested name and reads the
 * result.
 */
#include "platform/ui/dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QMessageBox>
#include <QPrinter>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStringList>

#include "platform/ui/printer_setup.h"

namespace quorvane::ui {

namespace {

/// The first extension of a filter's patterns: "svg" in "SVG drawing (*.svg)".
const QRegularExpression& suffixPattern()
{
    // Static so the pattern is compiled once. Only the word after the first "*." is captured, so
    // "Images (*.png *.jpg)" gives "png".
    static const QRegularExpression pattern(QStringLiteral(R"(\*\.(\w+))"));
    return pattern;
}

class ToolkitDialogs final : public DialogService {
public:
    void message(QWidget* parent, const QString& text) override
    {
        QMessageBox box(QMessageBox::NoIcon, QApplicationTitle(), text, QMessageBox::Ok, parent);
        box.exec();
    }

    void warning(QWidget* parent, const QString& text) override
    {
        QMessageBox box(QMessageBox::Warning, QApplicationTitle(), text, QMessageBox::Ok, parent);
        box.exec();
    }

    std::optional<QString> openFile(QWidget* parent, const FileDialogOptions& o) override
    {
        QFileDialog dialog(parent, o.title, o.initialFolder, toolkitFilter(o.filter));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        return run(dialog, o);
    }

    std::optional<QString> saveFile(QWidget* parent, const FileDialogOptions& o) override
    {
        QFileDialog dialog(parent, o.title, o.initialFolder, toolkitFilter(o.filter));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // The toolkit confirms overwriting by default, so the option is set only to turn that off
        // when the caller asks.
        if (!o.confirmOverwrite)
            dialog.setOption(QFileDialog::DontConfirmOverwrite);
        return run(dialog, o);
    }

    bool printerSetup(QWidget* parent, QPrinter& printer) override
    {
        PrinterSetupDialog dialog(printer, parent);
        return dialog.exec() == QDialog::Accepted;
    }

    std::optional<QSize> imageSize(QWidget* parent, QSize shown) override
    {
        QDialog dialog(parent);
        dialog.setWindowTitle(QStringLiteral("Graph size"));
        auto* form = new QFormLayout(&dialog);
        // Both spin boxes are limited to MinimumImageSide..MaximumImageSide, and setValue clamps
        // into that range, so a shown width of 50 is offered as 100.
        const auto side = [&dialog](int value) {
            auto* box = new QSpinBox(&dialog);
            box->setRange(MinimumImageSide, MaximumImageSide);
            box->setSuffix(QStringLiteral(" px"));
            box->setValue(value);
            return box;
        };
        QSpinBox* width = side(shown.width());
        QSpinBox* height = side(shown.height());
        width->setObjectName(QStringLiteral("seWidth"));
        height->setObjectName(QStringLiteral("seHeight"));
        form->addRow(QStringLiteral("Width"), width);
        form->addRow(QStringLiteral("Height"), height);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        form->addRow(buttons);
        // Cancelling or closing gives nullopt. Ok returns the spin boxes' values, which are
        // already within the limits.
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return QSize(width->value(), height->value());
    }

private:
    static QString QApplicationTitle() { return QStringLiteral("Quorvane"); }

    // Runs the dialog modally and returns the first selected path. Gives nullopt on cancel or on
    // an empty selection.
    static std::optional<QString> run(QFileDialog& dialog, const FileDialogOptions& o)
    {
        if (!o.defaultSuffix.isEmpty())
            dialog.setDefaultSuffix(o.defaultSuffix);
        // While it is open, the dialog checks for a file to overwrite under the name
        // with the extension of the kind chosen.
        if (dialog.acceptMode() == QFileDialog::AcceptSave && !o.defaultSuffix.isEmpty())
            QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
                // A filter with no "*.ext" pattern leaves the suffix set before in place.
                if (const auto m = suffixPattern().match(filter); m.hasMatch())
                    dialog.setDefaultSuffix(m.captured(1));
            });
        if (!o.fileName.isEmpty())
            dialog.selectFile(o.fileName);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        // A name typed without an extension takes that of the kind chosen (the
        // dialog adds the default suffix when the files are asked for).
        if (dialog.acceptMode() == QFileDialog::AcceptSave && !o.defaultSuffix.isEmpty()) {
            // Repeated after exec so the filter in effect at acceptance sets the suffix even when
            // filterSelected never fired for it.
            if (const auto m = suffixPattern().match(dialog.selectedNameFilter()); m.hasMatch())
                dialog.setDefaultSuffix(m.captured(1));
        }
        // Guards front() below against an empty list.
        if (dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().front();
    }
};

// The toolkit service lives for the whole program. g_service is a non-owning pointer to a test's
// service, and null means the toolkit one is used.
ToolkitDialogs g_toolkit;
DialogService* g_service = nullptr;

} // namespace

// Clamps each side into the limits separately, so 50x20000 becomes 100x10000.
std::optional<QSize> DialogService::imageSize(QWidget*, QSize shown)
{
    return shown.boundedTo({MaximumImageSide, MaximumImageSide}).expandedTo({MinimumImageSide, MinimumImageSide});
}

DialogService& dialogs() { return g_service ? *g_service : g_toolkit; }

void setDialogs(DialogService* service) { g_service = service; }

QString toolkitFilter(const QString& filter)
{
    // Pairs of description and pattern separated by bars, as in "Excel|*.xls|All|*.*".
    const QStringList parts = filter.split('|');
    QStringList out;
    // Parts are read two at a time, and a trailing description without a pattern is dropped.
    // Patterns joined by ';' become space-separated, so "Pics|*.png;*.bmp" gives "Pics (*.png
    // *.bmp)".
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << QStringLiteral("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(';', ' '));
    // Joined with ";;", the toolkit's separator between filters. An empty filter splits into one
    // part, so the result is an empty string.
    return out.join(QStringLiteral(";;"));
}

} // namespace quorvane::ui
