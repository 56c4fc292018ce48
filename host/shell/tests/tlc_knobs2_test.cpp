// A real series through the real button panel and the Canon driver on the simulated
// camera: every picture is stored, under consecutive numbers, none lost or overwritten.
#include "host_test_support.h"
#include "tlc_test_clock.h"

#include "shell/frame_set.h"
#include "shell/host_messages.h"
#include "shell/main_form.h"
#include "shell/tlc_form.h"

#include "settings/catalogue.h"

#include "platform/profile.h"
#include "prsdk/prsdk_control.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Lists the names of regular files only, sorted, so the check does not depend on directory order.
std::vector<std::string> Pictures(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Numbering starts at 5 with a picture already at 6. The four shots therefore take 5, 7, 8 and 9,
// skipping 6, and the stored next number becomes 10.
TEST(TimeLapseWithButtonPanel, FourPicturesStoredUnderConsecutiveNumbers) {
    PRSIM_Reset();
    // The clock is declared outside the inner block, so it outlives the host that the block
    // destroys.
    tlctest::VirtualClock clock;
    {
        hosttest::HostFixture host(hosttest::kLiveViewAndButtonPanel, {});
        const std::string pictures = host.DataFolder() + "/pictures/";
        for (const auto& [key, value] : {std::pair{"FileSaveFolder", pictures},
                                         {"FileNamePrefix", std::string("TL_")},
                                         {"FileNumber", std::string("5")}})
            platform::WriteProfileString(host.OptionsFile(), "FileSave", key, value);
        fs::create_directories(pictures);
        // This file's content is checked at the end to show it was not overwritten.
        hosttest::WriteText(pictures + "TL_0006.jpg", "an earlier picture");
        TFormFrameSet& frameSet = host.Start();
        auto* form = new TTLCForm(host.Hub(), clock);
        // The dialog runs on the virtual clock while the camera works in real time.
        host.Hub().SetDialog(hostmsg::kTimeLapseDialog, form);
        QLabel* panelStatus = frameSet.findChild<QLabel*>("StatusLabel");
        // Waiting for Ready keeps the series from starting before the panel is up.
        ASSERT_TRUE(host.WaitFor([&] { return panelStatus->text() == "Ready"; }));

        host.Hub().ShowDialogMessage(hostmsg::kTimeLapseDialog, hostmsg::kShowDisabling);
        form->findChild<QLineEdit*>("ShotsEdit")->setText("4");
        // The series is four shots one second apart.
        form->findChild<QLineEdit*>("DelayEdit")->setText("1");
        form->findChild<QPushButton*>("Button1")->click();
        QLabel* status = form->findChild<QLabel*>("StatusLabel");
        const QString completed = QString::fromStdString(catalogue::TLCStatusStrings().at(6));
        // The camera works in real time; the series' clock moves a step whenever the
        // program has nothing else to do.
        ASSERT_TRUE(host.WaitFor(
            [&] {
                // Each poll moves the series' clock on by 200.
                clock.AdvanceBy(200);
                return status->text() == completed;
            },
            120000))
            << status->text().toStdString();
        EXPECT_EQ(form->findChild<QLabel*>("ShotsLabel")->text(), "4");
        EXPECT_EQ(form->findChild<QLabel*>("ShotsRemLabel")->text(), "0");
        EXPECT_EQ(Pictures(pictures),
                  (std::vector<std::string>{"TL_0005.jpg", "TL_0006.jpg", "TL_0007.jpg",
                                            "TL_0008.jpg", "TL_0009.jpg"}));
        EXPECT_EQ(hosttest::ReadText(pictures + "TL_0006.jpg"), "an earlier picture");
        for (const char* name : {"TL_0005.jpg", "TL_0007.jpg", "TL_0008.jpg", "TL_0009.jpg"})
            EXPECT_GT(fs::file_size(pictures + name), 100000u) << name;
        EXPECT_EQ(platform::ProfileString(host.OptionsFile(), "FileSave", "FileNumber", ""), "10");
    }
    // The host is already gone here, because the inner block has ended, so the simulator is reset
    // with nothing using it.
    PRSIM_Reset();
}

} // namespace
