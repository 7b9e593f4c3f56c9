#pragma once
// Save Graph in a window test: the button clicked, the dialogs answered, and the
// files checked (drawn as vectors, with the texts asked; a picture of the size
// offered; the folder remembered).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <string>

#include "app/settings/settings_store.h"
#include "support/scripted_dialogs.h"
#include "support/window_checks.h"

namespace quorvane::test {

/// Save Graph on the page shown, as the user would: `save` clicked, the file dialog
/// answered with <folder>/<name>.svg, .pdf and .png in turn, the size offered taken.
/// Each drawing holds no picture, and holds every text of `texts` and none of
/// `absent`; the picture is as large as the chart on the screen; the folder is
/// remembered for the next Save Graph.
inline void expectSavedGraphs(ScriptedDialogs& dialogs, QAbstractButton& save, const std::string& folder,
                              const std::string& name, const QStringList& texts, const QStringList& absent = {})
{
    ASSERT_TRUE(save.isEnabled());
    for (const char* kind : {".svg", ".pdf", ".png"}) {
        SCOPED_TRACE(name + kind);
        const QString file = QString::fromStdString(folder + "/" + name + kind);
        dialogs.saveAnswers.push_back(file);
        const std::size_t sizes = dialogs.sizeAsked.size();
        save.click();
        ASSERT_EQ(dialogs.sizeAsked.size(), sizes + 1) << "the size is asked once the file is chosen";
        EXPECT_EQ(settingsStore().text(key::SaveGraphPath), folder + "/");
        if (std::string(kind) != ".svg") // the dialog opened where the last graph went
            EXPECT_EQ(dialogs.saveAsked.back().initialFolder.toStdString(), folder + "/");
        if (std::string(kind) == ".png") {
            EXPECT_EQ(QImage(file).size(), dialogs.sizeAsked.back());
            continue;
        }
        const auto content = chartFileContent(file);
        if (!content)
            continue; // poppler-utils missing
        EXPECT_EQ(content->images, 0) << "lines, markers and text only";
        for (const QString& t : texts)
            EXPECT_TRUE(content->text.contains(t)) << t.toStdString() << " not in\n" << content->text.toStdString();
        for (const QString& t : absent)
            EXPECT_FALSE(content->text.contains(t)) << t.toStdString() << " in\n" << content->text.toStdString();
    }
}

} // namespace quorvane::test
