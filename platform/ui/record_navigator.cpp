/*
 * A row of tool buttons that drives the bound CurveTable. Each button is built from Defs and sends
 * its NavButton to click, which runs the matching table operation, shows any exception, re-enables
 * buttons from the table's state and position, and emits actionDone. The navigator is an observer
 * of the table it is bound to, and removes itself on rebinding and on destruction.
 * setVisibleButtons only hides or shows buttons, while updateButtons alone decides which are
 * enabled.
 */
#include "platform/ui/record_navigator.h"

#include <QHBoxLayout>
#include <QStyle>
#include <QToolButton>

#include "platform/ui/application.h"

namespace quorvane::ui {

namespace {

struct ButtonDef {
    const char* name;
    const char* hint;
    const char* glyph;
};

// Index: NavButton.
constexpr ButtonDef Defs[NavButtonCount] = {
    {"nbFirst", "First record", "|<"},       {"nbPrior", "Prior record", "<"},   {"nbNext", "Next record", ">"},
    {"nbLast", "Last record", ">|"},         {"nbInsert", "Insert record", "+"}, {"nbDelete", "Delete record", "-"},
    {"nbEdit", "Edit record", "^"},          {"nbPost", "Post edit", "\u2713"},  {"nbCancel", "Cancel edit", "x"},
    {"nbRefresh", "Refresh data", "\u21bb"},
};

} // namespace

std::vector<NavButton> DBNavigator::allButtons()
{
    // Every NavButton, in the order of Defs.
    return {NavButton::First,  NavButton::Prior, NavButton::Next, NavButton::Last,   NavButton::Insert,
            NavButton::Delete, NavButton::Edit,  NavButton::Post, NavButton::Cancel, NavButton::Refresh};
}

std::vector<NavButton> DBNavigator::moveButtons()
{
    return {NavButton::First, NavButton::Prior, NavButton::Next, NavButton::Last};
}

DBNavigator::DBNavigator(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The loop index is the NavButton value, so entry i of Defs, of buttons_ and of the enabled
    // list in updateButtons all describe the same button.
    for (int i = 0; i < NavButtonCount; ++i) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(Defs[i].name));
        b->setToolTip(QString::fromLatin1(Defs[i].hint));
        b->setText(QString::fromUtf8(Defs[i].glyph));
        b->setMinimumWidth(25);
        const auto which = static_cast<NavButton>(i);
        // The lambda captures the button's own NavButton by value, so each button keeps its value
        // after the loop ends.
        connect(b, &QToolButton::clicked, this, [this, which] { click(which); });
        layout->addWidget(b);
        buttons_[static_cast<std::size_t>(i)] = b;
    }
    // The trailing stretch keeps the buttons packed to the left when the navigator is wider than
    // they are.
    layout->addStretch(1);
    // No table is bound yet, so every button starts disabled.
    updateButtons();
}

DBNavigator::~DBNavigator()
{
    if (table_)
        table_->removeObserver(this);
}

void DBNavigator::setVisibleButtons(const std::vector<NavButton>& buttons)
{
    // Every button is hidden first, so a button missing from the list ends up hidden.
    for (QToolButton* b : buttons_)
        b->setVisible(false);
    for (NavButton which : buttons)
        button(which)->setVisible(true);
}

void DBNavigator::setTable(data::CurveTable* table)
{
    // Binding the same table again returns early, so the observer is never added twice.
    if (table_ == table)
        return;
    if (table_)
        table_->removeObserver(this);
    table_ = table;
    if (table_)
        table_->addObserver(this);
    updateButtons();
}

void DBNavigator::click(NavButton which)
{
    // The error is shown, and the refresh and the signal still run, so the buttons follow the
    // table's state after a failed attempt too.
    try {
        run(which);
    } catch (const std::exception& e) {
        showError(e);
    }
    updateButtons();
    emit actionDone(which);
}

void DBNavigator::run(NavButton which)
{
    // With no table bound a click does nothing; updateButtons has disabled every button then
    // anyway.
    if (!table_)
        return;
    data::CurveTable& t = *table_;
    switch (which) {
    case NavButton::First: t.first(); break;
    case NavButton::Prior: t.prior(); break;
    case NavButton::Next: t.next(); break;
    case NavButton::Last: t.last(); break;
    case NavButton::Insert: t.append(); break;
    case NavButton::Delete: t.deleteRow(); break;
    case NavButton::Edit: t.edit(); break;
    case NavButton::Post: t.post(); break;
    case NavButton::Cancel: t.cancel(); break;
    case NavButton::Refresh:
        // Re-reads the internal file; close() writes changed rows back first, so
        // nothing typed into the grid is lost.
        if (!t.boundFile().empty()) {
            t.close();
            t.open();
        }
        break;
    }
}

void DBNavigator::updateButtons()
{
    using State = data::CurveTable::State;
    const bool open = table_ && table_->isOpen();
    const State state = open ? table_->state() : State::Inactive;
    const bool browsing = state == State::Browse;
    const bool editing = state == State::Insert || state == State::Edit;
    const bool hasRows = open && !table_->isEmpty();
    // A closed or empty table counts as both at the first and at the last row. For example, with 5
    // rows at recNo 4, atFirst is false and atLast is true (4 >= 5 - 1), so First and Prior are
    // enabled and Next and Last are not.
    const bool atFirst = !hasRows || table_->recNo() <= 0;
    const bool atLast = !hasRows || table_->recNo() >= table_->rowCount() - 1;
    // The entries follow NavButton order. Moves, Insert and Refresh work only while browsing.
    // Delete also stays enabled while inserting or editing on an empty table. Post and Cancel work
    // only while inserting or editing.
    const bool enabled[NavButtonCount] = {
        browsing && !atFirst,
        browsing && !atFirst,
        browsing && !atLast,
        browsing && !atLast,
        browsing,
        hasRows || editing,
        browsing && hasRows,
        editing,
        editing,
        browsing,
    };
    for (int i = 0; i < NavButtonCount; ++i)
        buttons_[static_cast<std::size_t>(i)]->setEnabled(enabled[i]);
}

} // namespace quorvane::ui
