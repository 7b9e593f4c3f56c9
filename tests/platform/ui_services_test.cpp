// The window services of the platform: the printer set-up dialog, the status
// bar's progress texts, and windows that Escape does not close.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>

#include "platform/ui/dialogs.h"
#include "platform/ui/panel_status_bar.h"
#include "platform/ui/printer_setup.h"
#include "platform/ui/window_parts.h"
#include "support/modal_guard.h"

using namespace quorvane;

namespace {

QStringList buttonTexts(const QWidget& w)
{
    QStringList out;
    for (const QPushButton* b : w.findChildren<QPushButton*>())
        if (b->isVisibleTo(&w))
            out << b->text().remove('&');
    out.sort();
    return out;
}

} // namespace

TEST(PrinterSetup, ChoosesPrinterPaperAndOrientationWithOkAndCancelAndPrintsNothing)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);

    struct Step {
        const char* name;
        bool ok;
        QPageSize::PageSizeId paper;
        QPageLayout::Orientation orientation;
    };
    const Step steps[] = {
        {"cancelled: nothing changes", false, QPageSize::A4, QPageLayout::Portrait},
        {"OK: the choice is the printer's", true, QPageSize::A5, QPageLayout::Landscape},
        {"cancelled again", false, QPageSize::A5, QPageLayout::Landscape},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        QString title;
        QStringList buttons, printers;
        bool showedCurrent = false;
        test::ModalGuard answer([&](QWidget* w) {
            auto* d = qobject_cast<ui::PrinterSetupDialog*>(w);
            ASSERT_NE(d, nullptr);
            title = d->windowTitle();
            buttons = buttonTexts(*d);
            for (int i = 0; i < d->cbPrinter->count(); ++i)
                printers << d->cbPrinter->itemText(i);
            showedCurrent = d->cbPaperSize->currentData().toInt() ==
                                static_cast<int>(printer.pageLayout().pageSize().id()) &&
                            d->rbLandscape->isChecked() ==
                                (printer.pageLayout().orientation() == QPageLayout::Landscape);
            // Another choice every time; only OK keeps it.
            d->cbPaperSize->setCurrentIndex(d->cbPaperSize->findData(static_cast<int>(QPageSize::A5)));
            d->rbLandscape->setChecked(true);
            QTest::mouseClick(d->buttons->button(s.ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel),
                              Qt::LeftButton);
        });
        EXPECT_EQ(ui::dialogs().printerSetup(nullptr, printer), s.ok);
        EXPECT_TRUE(answer.answered());
        EXPECT_EQ(title, "Print Setup");
        EXPECT_EQ(buttons, (QStringList{"Cancel", "OK"})) << "no Print button";
        EXPECT_TRUE(printers.contains(ui::text::PdfFilePrinter));
        EXPECT_TRUE(showedCurrent) << "the dialog opens on the printer's settings";
        EXPECT_EQ(printer.pageLayout().pageSize().id(), s.paper);
        EXPECT_EQ(printer.pageLayout().orientation(), s.orientation);
        EXPECT_EQ(printer.outputFormat(), QPrinter::PdfFormat);
        EXPECT_TRUE(printer.outputFileName().isEmpty()) << "nothing printed";
    }
}

TEST(PanelStatusBar, PerRowTextsAreRepaintedOnlyNowAndThenAndTheLastIsShown)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* bar = new ui::PanelStatusBar(&window, {100, 50});
    layout->addWidget(bar);
    window.show();

    // Texts of a stage are painted at once, each.
    bar->setPanelText(1, "Reading");
    bar->setPanelText(1, "Writing");
    EXPECT_EQ(bar->repaintCount(), 2);

    QTest::qWait(ui::PanelStatusBar::ProgressInterval + 10);
    QElapsedTimer clock;
    clock.start();
    const int rows = 20000;
    for (int r = 1; r <= rows; ++r)
        bar->setProgressText(0, std::to_string(r));
    const qint64 elapsed = clock.elapsed();
    const int loopRepaints = bar->repaintCount() - 2;
    EXPECT_GE(loopRepaints, 1) << "the first row is painted: nothing was painted lately";
    EXPECT_LE(loopRepaints, elapsed / ui::PanelStatusBar::ProgressInterval + 1);
    EXPECT_EQ(bar->panelText(0), QString::number(rows)) << "the text is kept for the next repaint";

    const int before = bar->repaintCount();
    bar->showProgress();
    EXPECT_EQ(bar->repaintCount(), before + 1) << "the last row is painted";
    bar->showProgress();
    EXPECT_EQ(bar->repaintCount(), before + 1) << "nothing left to paint";

    // The bar stays one line high however tall its window, and shows every panel.
    window.resize(300, 600);
    QCoreApplication::processEvents();
    EXPECT_LE(bar->height(), bar->sizeHint().height());
    EXPECT_GE(bar->widthForAllPanels(), 150);
}

TEST(WindowParts, EscapeDoesNotCloseAWindowThatKeepsOpen)
{
    struct Case {
        const char* name;
        bool keepOpen;
        bool fromField;
    };
    const Case cases[] = {
        {"on the window", true, false},
        {"in a field", true, true},
        {"a plain dialog closes", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDialog window;
        auto* field = new QLineEdit(&window);
        if (c.keepOpen)
            ui::keepOpenOnEscape(window);
        window.show();
        field->setFocus();
        field->setText("1.9");
        QTest::keyClick(c.fromField ? static_cast<QWidget*>(field) : &window, Qt::Key_Escape);
        EXPECT_EQ(window.isVisible(), c.keepOpen);
        EXPECT_EQ(field->text(), "1.9");
        window.reject(); // the Close button and the frame still close it
        EXPECT_FALSE(window.isVisible());
    }
}
