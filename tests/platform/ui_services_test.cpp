// The window services of the platform: the printer set-up dialog, the status
// bar's progress texts, and windows that Escape does not close.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include "platform/ui/dialogs.h"
#include "platform/ui/panel_status_bar.h"
#include "platform/ui/printer_setup.h"
#include "platform/ui/window_parts.h"
#include "support/modal_guard.h"
#include "support/temp_dir.h"

using namespace quorvane;

namespace {

// Lists only buttons visible in the widget, with '&' shortcut marks removed and sorted, so the
// check ignores order and shortcuts.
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
    // PDF output needs no real printer; the steps start from A4 portrait.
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
    // The steps share one printer, so each expects what the earlier ones left. A cancel keeps A4
    // portrait, OK sets A5 landscape, and a later cancel keeps A5 landscape.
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
        // The callback gets the modal widget, records what the dialog shows, changes both choices
        // and presses OK or Cancel.
        test::ModalGuard answer([&](QWidget* w) {
            auto* d = qobject_cast<ui::PrinterSetupDialog*>(w);
            ASSERT_NE(d, nullptr);
            title = d->windowTitle();
            buttons = buttonTexts(*d);
            for (int i = 0; i < d->cbPrinter->count(); ++i)
                printers << d->cbPrinter->itemText(i);
            // Compares the paper list's data, a page size id as an int, and the landscape button
            // with the printer's layout when the dialog opens.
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
        // Returns true only when OK was pressed.
        EXPECT_EQ(ui::dialogs().printerSetup(nullptr, printer), s.ok);
        EXPECT_TRUE(answer.answered());
        EXPECT_EQ(title, "Print Setup");
        EXPECT_EQ(buttons, (QStringList{"Cancel", "OK"})) << "no Print button";
        EXPECT_TRUE(printers.contains(ui::text::PdfFilePrinter));
        EXPECT_TRUE(showedCurrent) << "the dialog opens on the printer's settings";
        EXPECT_EQ(printer.pageLayout().pageSize().id(), s.paper);
        EXPECT_EQ(printer.pageLayout().orientation(), s.orientation);
        EXPECT_EQ(printer.outputFormat(), QPrinter::PdfFormat);
        // The output format is still PDF and no file name is set, so the dialog printed nothing.
        EXPECT_TRUE(printer.outputFileName().isEmpty()) << "nothing printed";
    }
}

TEST(ImageSize, OffersTheShownSizeWithinItsLimitsAndOkTakesWhatWasTyped)
{
    struct Step {
        const char* name;
        QSize shown;
        QSize offered; ///< the shown size brought within 100 to 10000 pixels a side
        int typedWidth;
        bool ok;
        std::optional<QSize> answer;
    };
    // Each side of the shown size is brought within 100 to 10000, so 40 becomes 100 and 30000
    // becomes 10000. A typed 20000 ends as 10000 because QSpinBox::setValue clamps to its range. A
    // typedWidth of -1 leaves the offer as it is, and Cancel gives no size.
    const Step steps[] = {
        {"as shown", QSize(846, 520), QSize(846, 520), -1, true, QSize(846, 520)},
        {"wider", QSize(846, 520), QSize(846, 520), 2400, true, QSize(2400, 520)},
        {"cancelled", QSize(846, 520), QSize(846, 520), 2400, false, std::nullopt},
        {"a tiny chart", QSize(40, 30000), QSize(100, 10000), -1, true, QSize(100, 10000)},
        {"past the limit", QSize(846, 520), QSize(846, 520), 20000, true, QSize(10000, 520)},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        QSize offered;
        test::ModalGuard answer([&](QWidget* w) {
            // The two boxes are found by their object names.
            auto* width = w->findChild<QSpinBox*>(QStringLiteral("seWidth"));
            auto* height = w->findChild<QSpinBox*>(QStringLiteral("seHeight"));
            auto* buttons = w->findChild<QDialogButtonBox*>();
            ASSERT_TRUE(width && height && buttons);
            offered = QSize(width->value(), height->value());
            if (s.typedWidth > 0)
                width->setValue(s.typedWidth);
            QTest::mouseClick(buttons->button(s.ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel), Qt::LeftButton);
        });
        EXPECT_EQ(ui::dialogs().imageSize(nullptr, s.shown), s.answer);
        EXPECT_TRUE(answer.answered());
        EXPECT_EQ(offered, s.offered);
    }
}

TEST(SaveFileDialog, ANameTypedWithoutAnExtensionTakesThatOfTheKindChosen)
{
    test::TempDir dir;
    ui::FileDialogOptions options;
    options.filter = QStringLiteral("PNG picture|*.png|SVG drawing|*.svg|PDF document|*.pdf");
    options.defaultSuffix = QStringLiteral("png");
    options.initialFolder = QString::fromStdString(dir.path());
    // Each pair is the index of the kind picked and the file name expected for it.
    const std::pair<int, const char*> cases[] = {{0, "graph.png"}, {1, "graph.svg"}, {2, "graph.pdf"}};
    for (const auto& [kind, name] : cases) {
        SCOPED_TRACE(name);
        // kind is copied into its own capture because a structured binding cannot be captured
        // directly in C++17.
        test::ModalGuard answer([kind = kind](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(d, nullptr);
            // As a person does: the kind picked from the list, a bare name typed.
            auto* kinds = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            ASSERT_NE(kinds, nullptr);
            kinds->setCurrentIndex(kind);
            // setCurrentIndex alone does not emit activated, Qt's signal for a user's pick, so it
            // is emitted by hand.
            emit kinds->activated(kind);
            auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(QStringLiteral("graph"));
            // Accepting the dialog acts as if the user had confirmed it.
            QMetaObject::invokeMethod(d, "accept");
        });
        const std::optional<QString> chosen = ui::dialogs().saveFile(nullptr, options);
        EXPECT_TRUE(answer.answered());
        ASSERT_TRUE(chosen);
        // The bare "graph" takes the extension of the kind picked, not the default png.
        EXPECT_EQ(QFileInfo(*chosen).fileName(), name);
    }
}

TEST(PanelStatusBar, PerRowTextsAreRepaintedOnlyNowAndThenAndTheLastIsShown)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Two panels, 100 and 50 wide, so showing all of them needs at least 150.
    auto* bar = new ui::PanelStatusBar(&window, {100, 50});
    layout->addWidget(bar);
    window.show();

    // Texts of a stage are painted at once, each; a text the panel shows already
    // is no change, and so is clearing an empty panel.
    bar->setPanelText(1, "Reading");
    bar->setPanelText(1, "Writing");
    // Two different texts: one repaint each, at once.
    EXPECT_EQ(bar->repaintCount(), 2);
    bar->setPanelText(1, "Writing");
    bar->clearPanel(0);
    // Setting the same text again and clearing the already empty panel 0 add nothing.
    EXPECT_EQ(bar->repaintCount(), 2);
    EXPECT_EQ(bar->panelText(1), QStringLiteral("Writing"));
    // Texts that change together take one repaint, when their group ends.
    {
        // While the group exists, changes wait; its end at the closing brace brings the single
        // repaint.
        StatusGroup together(*bar);
        bar->setPanelText(0, "All completed");
        bar->clearPanel(1);
        EXPECT_EQ(bar->repaintCount(), 2);
    }
    EXPECT_EQ(bar->repaintCount(), 3);
    EXPECT_EQ(bar->panelText(0), QStringLiteral("All completed"));
    EXPECT_EQ(bar->panelText(1), QString());

    // Waiting past ProgressInterval makes sure no recent repaint holds back the first progress
    // text.
    QTest::qWait(ui::PanelStatusBar::ProgressInterval + 10);
    const int beforeLoop = bar->repaintCount();
    QElapsedTimer clock;
    clock.start();
    const int rows = 20000;
    for (int r = 1; r <= rows; ++r)
        bar->setProgressText(0, std::to_string(r));
    const qint64 elapsed = clock.elapsed();
    const int loopRepaints = bar->repaintCount() - beforeLoop;
    EXPECT_GE(loopRepaints, 1) << "the first row is painted: nothing was painted lately";
    // At most one repaint per full ProgressInterval that passed during the loop, plus the first.
    EXPECT_LE(loopRepaints, elapsed / ui::PanelStatusBar::ProgressInterval + 1);
    EXPECT_EQ(bar->panelText(0), QString::number(rows)) << "the text is kept for the next repaint";

    const int before = bar->repaintCount();
    // showProgress paints the held text once; a second call finds nothing new.
    bar->showProgress();
    EXPECT_EQ(bar->repaintCount(), before + 1) << "the last row is painted";
    bar->showProgress();
    EXPECT_EQ(bar->repaintCount(), before + 1) << "nothing left to paint";

    // The bar stays one line high however tall its window, and shows every panel.
    window.resize(300, 600);
    QCoreApplication::processEvents();
    // In a tall window, the bar is still no taller than its size hint.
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
        // A plain QDialog closes on Escape; the third case checks that it still does without
        // keepOpenOnEscape.
        QDialog window;
        auto* field = new QLineEdit(&window);
        if (c.keepOpen)
            ui::keepOpenOnEscape(window);
        window.show();
        field->setFocus();
        field->setText("1.9");
        // Escape is sent either to the focused field or to the window itself.
        QTest::keyClick(c.fromField ? static_cast<QWidget*>(field) : &window, Qt::Key_Escape);
        EXPECT_EQ(window.isVisible(), c.keepOpen);
        // Escape must not change the field's text either.
        EXPECT_EQ(field->text(), "1.9");
        window.reject(); // the Close button and the frame still close it
        EXPECT_FALSE(window.isVisible());
    }
}
