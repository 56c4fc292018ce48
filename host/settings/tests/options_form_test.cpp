// The options dialog as a user works it: values loaded at every showing, typed and
// clicked with real key and mouse events, written on OK only.
#include "forms_test_app.h"
#include "language_test_support.h"

#include "settings/language.h"
#include "settings/options_form.h"
#include "shell/data_folder.h"

#include "platform/dialogs.h"
#include "platform/profile.h"
#include "platform/window.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

class OptionsDialog : public ::testing::Test {
protected:
    OptionsDialog() {
        FormsTestApp();
        // Every message box is recorded and answered with IDOK, so tests can count boxes and read
        // their text, caption and type without a user.
        platform::SetMessageBoxAnswerer([this](const platform::MessageBoxCall& call) {
            boxes.push_back(call);
            return IDOK;
        });
        // A fixed today makes the year, month and day folders in the preview predictable.
        TOptions::SetToday([] { return QDate(2007, 3, 5); });
        panelWidget = std::make_unique<QWidget>();
        // Registers a host window for the button panel. Only SetFrameParameter messages are kept,
        // each as its wParam and lParam joined by a space, for comparison in the OK tests.
        panel = platform::RegisterHostWindow(
            panelWidget.get(), [this](HWND, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
                if (msg == RegisterWindowMessageA("SetFrameParameter"))
                    sent.push_back(std::to_string(wParam) + " " + std::to_string(lParam));
                return 0;
            });
    }
    ~OptionsDialog() override {
        // The dialog is destroyed before the hooks are cleared, so it never outlives them.
        // Clearing them keeps one test's chooser, date and answerer out of the next.
        dialog.reset();
        TOptions::SetFolderChooser({});
        TOptions::SetToday({});
        platform::SetMessageBoxAnswerer({});
    }

    // All option values live in options.ini inside the temporary data folder.
    std::string Options() const { return GetDataFolder() + "/options.ini"; }
    void Store(const char* section, const char* key, const char* value) {
        platform::WriteProfileString(Options(), section, key, value);
    }
    std::string Stored(const char* section, const char* key) {
        // "(missing)" tells a key that was never written apart from one written empty.
        return platform::ProfileString(Options(), section, key, "(missing)");
    }

    // The dialog is built once per test and reused. Each call shows it again, which is when it
    // reloads its values, so storing a value before Open decides what the dialog shows.
    TOptions& Open() {
        if (!dialog) {
            OptionsLinks links;
            // The dialog reaches the panel handle and the camera's preview-shot state through
            // these callbacks, so a test can set previewShots before opening.
            links.buttonPanel = [this] { return panel; };
            links.previewShotCamera = [this] { return previewShots; };
            dialog = std::make_unique<TOptions>(links);
        }
        dialog->show();
        return *dialog;
    }
    // Each lookup is by object name; a name the dialog lacks is reported as a failure naming it.
    template <typename W> W& Find(const char* name) {
        W* widget = dialog->findChild<W*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return *widget;
    }
    QLineEdit& Edit(const char* name) { return Find<QLineEdit>(name); }
    bool Checked(const char* name) { return Find<QAbstractButton>(name).isChecked(); }
    void Click(const char* name) {
        QAbstractButton& button = Find<QAbstractButton>(name);
        // Clicks near the left edge, level with the middle, where check and radio indicators are
        // drawn, instead of at the centre of a possibly wide button.
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(4, button.height() / 2));
    }
    // Replaces a field's text by typing over all of it, as a user does.
    void Type(const char* name, const QString& text) {
        QLineEdit& edit = Edit(name);
        edit.setFocus();
        edit.selectAll();
        // keyClicks with an empty string would send nothing, so clearing the selected text takes a
        // Delete key press.
        if (text.isEmpty())
            QTest::keyClick(&edit, Qt::Key_Delete);
        else
            QTest::keyClicks(&edit, text);
    }
    void PressOk() { QTest::mouseClick(&Find<QPushButton>("Button1"), Qt::LeftButton); }

    // Declared first, so the data folder is destroyed last, after the dialog and the panel widget.
    TempDataFolder data;
    std::unique_ptr<QWidget> panelWidget;
    HWND panel = nullptr;
    bool previewShots = false;
    std::vector<std::string> sent;
    std::vector<platform::MessageBoxCall> boxes;
    std::unique_ptr<TOptions> dialog;
};

TEST_F(OptionsDialog, EveryControlCarriesItsNameAndBuiltInCaption) {
    Open();
    EXPECT_EQ(dialog->windowTitle(), "Options");
    auto& pages = Find<QTabWidget>("PageControl1");
    ASSERT_EQ(pages.count(), 4);
    // Object names do not follow tab order: the second tab is TabSheet3 and the third is
    // TabSheet2.
    const char* pageNames[] = {"TabSheet1", "TabSheet3", "TabSheet2", "TabSheet4"};
    const char* pageTexts[] = {"General", "Save file", "Processing", "Language"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pages.widget(i)->objectName(), pageNames[i]);
        EXPECT_EQ(pages.tabText(i), pageTexts[i]);
    }
    EXPECT_EQ(pages.currentIndex(), 0);
    const std::pair<const char*, const char*> buttons[] = {
        {"Button1", "OK"},
        {"Button2", "Cancel"},
        {"CheckBox1", "Close on capture"},
        {"CheckBox2", "Hide to tray instead of close"},
        {"CheckBox3", "Restore settings values on start"},
        {"RadioButton1", "Restore last state"},
        {"RadioButton3", "Always hide"},
        {"Button4", "..."},
        {"CheckBoxDate", "Flattern date "},
        {"CheckBoxDay", "Day"},
        {"Button5", "Reset counter"},
        {"ASKSaveFileCB", "Ask before saving"},
        {"CheckBox8", "Image processing"},
        {"RadioButton9", "Show if necessary"},
        {"CheckBox6", "Face tracking on preview "}};
    for (const auto& [name, text] : buttons)
        EXPECT_EQ(Find<QAbstractButton>(name).text(), text) << name;
    // Captions keep their leading and trailing spaces exactly.
    EXPECT_EQ(Find<QGroupBox>("GroupBox5").title(), "       Auto face detection:");
    EXPECT_EQ(Find<QGroupBox>("GroupBox4").title(), " Show processing window: ");
    EXPECT_EQ(Find<QLabel>("Label6").text(), "Next image:");
    EXPECT_EQ(Find<QLabel>("Label1").text(), "Tracking speed");
    // Edit2 holds the computed next-image preview and cannot be typed into.
    EXPECT_TRUE(Edit("Edit2").isReadOnly());
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(OptionsDialog, FoldersAreStoredWithSingleSeparatorsAndColons) {
    // Runs of backslashes and runs of colons each shrink to one, so a leading pair of backslashes
    // also loses one; forward slashes are left alone, doubled or not. C++ escapes halve the
    // backslashes: the first case is really D:, two backslashes, Pics, four backslashes, Year.
    const std::pair<const char*, const char*> cases[] = {
        {"D:\\\\Pics\\\\\\\\Year", "D:\\Pics\\Year"},
        {"D:\\\\\\\\Pics", "D:\\Pics"},
        {"D:::\\Pics", "D:\\Pics"},
        {"D::\\Pics", "D:\\Pics"},
        {"\\\\server\\share", "\\server\\share"},
        {"/home/user/Pictures", "/home/user/Pictures"},
        {"/srv//photos/", "/srv//photos/"}};
    for (const auto& [typed, stored] : cases)
        EXPECT_EQ(NormalizeFolder(typed).toStdString(), stored) << typed;
    Open();
    // Typed text is normalised the same way on OK: D::, two backslashes and four backslashes
    // become D:\Pics\2007 with single separators.
    Type("Edit3", "D::\\\\Pics\\\\\\\\2007");
    PressOk();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(Stored("FileSave", "FileSaveFolder"), "D:\\Pics\\2007");
}

TEST_F(OptionsDialog, AnEmptyFolderShowsTheBareCounterAndRefusesOk) {
    // The folder is stored as an empty value, and before confirms it reads back empty rather than
    // as the "?" default.
    Store("FileSave", "FileSaveFolder", "");
    const std::string before =
        platform::ProfileString(Options(), "FileSave", "FileSaveFolder", "?");
    Open();
    // With no folder there is no path to build, so the preview shows only the unpadded counter, 1.
    EXPECT_EQ(Edit("Edit2").text(), "1");
    Click("CheckBox1");
    // OK is refused with a warning box. The dialog stays open, and even the changed check box is
    // not written.
    PressOk();
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Please specify directory to save file");
    EXPECT_EQ(boxes[0].caption, "Lumetta");
    EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONWARNING);
    EXPECT_EQ(before, "");
    EXPECT_EQ(Stored("Main", "CloseOnCapture"), "(missing)") << "nothing is written";
}

TEST_F(OptionsDialog, TheNextImagePreview) {
    NextImageInput in;
    in.today = QDate(2007, 3, 5);
    in.folder = "D:\\Pics";
    in.prefix = "IMG";
    in.number = "7";
    in.year = true;
    // The counter is padded to four digits, so 7 becomes 0007, while a longer number such as
    // 123456 is kept whole.
    EXPECT_EQ(NextImagePreview(in)->toStdString(), "D:\\Pics\\2007\\IMG0007.jpg");
    in.number = "123456";
    EXPECT_EQ(NextImagePreview(in)->toStdString(), "D:\\Pics\\2007\\IMG123456.jpg");

    // Flatten joins the chosen date parts with hyphens into one folder; otherwise each part is its
    // own folder level. A trailing separator on the folder is not doubled, and new levels use the
    // folder's own separator: backslash for C:\x, slash for /p. With no prefix, the file name is
    // just the counter.
    const struct {
        bool year, month, day, flatten;
        const char* folder;
        const char* preview;
    } cases[] = {{true, true, true, true, "/p", "/p/2007-03-05/0001.jpg"},
                 {true, true, true, false, "/p", "/p/2007/03/05/0001.jpg"},
                 {false, true, true, true, "/p", "/p/03-05/0001.jpg"},
                 {false, false, true, false, "/p/", "/p/05/0001.jpg"},
                 {false, false, false, false, "C:\\x\\", "C:\\x\\0001.jpg"},
                 {true, false, true, false, "C:\\x", "C:\\x\\2007\\05\\0001.jpg"}};
    for (const auto& c : cases) {
        NextImageInput d;
        d.today = QDate(2007, 3, 5);
        d.folder = c.folder;
        d.number = "1";
        d.year = c.year;
        d.month = c.month;
        d.day = c.day;
        d.flatten = c.flatten;
        EXPECT_EQ(NextImagePreview(d)->toStdString(), c.preview) << c.preview;
    }
    NextImageInput empty;
    // Without a folder there is no preview at all.
    EXPECT_FALSE(NextImagePreview(empty).has_value());

    // 40 characters ending in a separator: over 13, half 20, h 6.
    NextImageInput longer;
    longer.folder = "/abcdefghijklmnopqrstuvwxyz0123456789AB/";
    ASSERT_EQ(longer.folder.size(), 40);
    longer.number = "1";
    const QString shown = *NextImagePreview(longer);
    // The 40-character folder is cut to its first 14 characters, two dots and its last 14. The 30
    // path characters plus the 8 of 0001.jpg give 38.
    EXPECT_EQ(shown.toStdString(), longer.folder.left(14).toStdString() + ".." +
                                       longer.folder.mid(26).toStdString() + "0001.jpg");
    EXPECT_EQ(shown.size(), 38);
}

TEST_F(OptionsDialog, ThePreviewFollowsTheControlsAndTheCounter) {
    Store("FileSave", "FileSaveFolder", "D:\\Pics");
    Store("FileSave", "FileNumber", "7");
    Open();
    dialog->findChild<QTabWidget*>("PageControl1")->setCurrentIndex(1);
    Type("EditPrefix", "IMG");
    Click("CheckBoxYear");
    // The preview updates as soon as the prefix is typed and Year is clicked, before any OK, using
    // the stored counter 7.
    EXPECT_EQ(Edit("Edit2").text().toStdString(), "D:\\Pics\\2007\\IMG0007.jpg");
    // Reset counter writes FileNumber 1 straight away, outside the OK path, and the preview
    // follows.
    Click("Button5");
    EXPECT_EQ(Stored("FileSave", "FileNumber"), "1") << "written at once";
    EXPECT_EQ(Edit("Edit2").text().toStdString(), "D:\\Pics\\2007\\IMG0001.jpg");
}

TEST_F(OptionsDialog, TheForbiddenPrefixCharactersAreRefused) {
    Store("FileSave", "FileSaveFolder", "/pics");
    Open();
    dialog->findChild<QTabWidget*>("PageControl1")->setCurrentIndex(1);
    // Each of the two forbidden characters, / and :, is dropped as it is typed and raises its own
    // warning box, leaving abc.
    Type("EditPrefix", "a/b:c");
    EXPECT_EQ(Edit("EditPrefix").text(), "abc");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "File name must not include next simbols: / \\ * : < > ? \" |");
    EXPECT_EQ(boxes[0].caption, "Lumetta");
    // Pasted text cannot carry them into a file name either.
    boxes.clear();
    Edit("EditPrefix").selectAll();
    // Text inserted in one go loses both forbidden characters but raises a single box.
    Edit("EditPrefix").insert("x*y?");
    EXPECT_EQ(Edit("EditPrefix").text(), "xy");
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(OptionsDialog, BrowsingReplacesTheFolderOnlyWhenOneIsPicked) {
    Store("FileSave", "FileSaveFolder", "/pics");
    QString asked;
    std::optional<QString> answer = QString("/home/user/Shots");
    // The chooser receives a title and the current folder as its start. Returning no value means
    // nothing was picked.
    TOptions::SetFolderChooser([&](QWidget*, const QString& title, const QString& start) {
        asked = title + "|" + start;
        return answer;
    });
    Open();
    dialog->findChild<QTabWidget*>("PageControl1")->setCurrentIndex(1);
    Click("Button4");
    EXPECT_EQ(asked, "Please specify a directory|/pics");
    EXPECT_EQ(Edit("Edit3").text(), "/home/user/Shots");
    EXPECT_EQ(Edit("Edit2").text(), "/home/user/Shots/0001.jpg");
    answer.reset();
    // With nothing picked, the field keeps the earlier choice.
    Click("Button4");
    EXPECT_EQ(Edit("Edit3").text(), "/home/user/Shots");
}

TEST_F(OptionsDialog, UpdateOnStartIsReadWithoutCaseAndWrittenCapitalized) {
    // The stored value is compared without regard to case: set checks the box and GET clears it.
    // Any other word leaves the box as the previous OK left it, because the dialog object is
    // reused. OK writes Set or Get, capitalized.
    const struct {
        const char* stored;
        bool before;
        bool checked;
        const char* written;
    } cases[] = {{"set", false, true, "Set"},
                 {"GET", true, false, "Get"},
                 {"maybe", true, true, "Set"},
                 {"maybe", false, false, "Get"}};
    for (const auto& c : cases) {
        // Each round first stores Set and confirms the wanted before state, so an unrecognised
        // value has a known state to keep.
        Store("Items", "UpdateOnStart", "Set");
        Open();
        Find<QCheckBox>("CheckBox3").setChecked(c.before);
        PressOk();
        Store("Items", "UpdateOnStart", c.stored);
        Open();
        EXPECT_EQ(Checked("CheckBox3"), c.checked) << c.stored;
        PressOk();
        EXPECT_EQ(Stored("Items", "UpdateOnStart"), c.written) << c.stored;
    }
}

TEST_F(OptionsDialog, OfSeveralStoredRadioChoicesTheLastWins) {
    // All three show-on-start keys are 1; Hide, the last one read, is the one that ends up
    // checked.
    for (const char* key : {"ShowOnStartLast", "ShowOnStartShow", "ShowOnStartHide"})
        Store("Main", key, "1");
    // No processing-window choice is set, so none of its radio buttons is checked, and OK writes
    // them back as 0.
    Store("idPhoto", "ShowPWNever", "0");
    Store("idPhoto", "ShowPWAlways", "0");
    Store("idPhoto", "ShowPWNOFace", "0");
    Open();
    EXPECT_FALSE(Checked("RadioButton1"));
    EXPECT_FALSE(Checked("RadioButton2"));
    EXPECT_TRUE(Checked("RadioButton3"));
    for (const char* none : {"RadioButton7", "RadioButton8", "RadioButton9"})
        EXPECT_FALSE(Checked(none)) << none;
    PressOk();
    EXPECT_EQ(Stored("Main", "ShowOnStartLast"), "0");
    EXPECT_EQ(Stored("Main", "ShowOnStartShow"), "0");
    EXPECT_EQ(Stored("Main", "ShowOnStartHide"), "1");
    EXPECT_EQ(Stored("idPhoto", "ShowPWNOFace"), "0");
}

TEST_F(OptionsDialog, TheTrackingSpeedStaysBetweenOneAndThirty) {
    Store("idPhoto", "FaceFrameNum", "25");
    Open();
    dialog->findChild<QTabWidget*>("PageControl1")->setCurrentIndex(2);
    // The spin arrows are found inside UpDown1 by their object names.
    auto* up = dialog->findChild<QWidget*>("UpDown1")->findChild<QToolButton*>("UpButton");
    auto* down = dialog->findChild<QWidget*>("UpDown1")->findChild<QToolButton*>("DownButton");
    // From 25, ten steps up stop at the top value 30 instead of reaching 35.
    for (int i = 0; i < 10; ++i)
        QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(Edit("Edit1").text(), "30");
    QTest::mouseClick(down, Qt::LeftButton);
    EXPECT_EQ(Edit("Edit1").text(), "29") << "each arrow step counts from the last position";
    // Typed values are corrected as they are entered: 0 becomes 1 and 45 becomes 30, while text
    // that is not a number and an empty field fall back to 10. The final value, 1, is what OK
    // stores.
    const std::pair<const char*, const char*> typed[] = {{"0", "1"}, {"abc", "10"}, {"45", "30"},
                                                         {"7", "7"}, {"", "10"},    {"0", "1"}};
    for (const auto& [text, shown] : typed) {
        Type("Edit1", text);
        EXPECT_EQ(Edit("Edit1").text(), shown) << text;
    }
    PressOk();
    EXPECT_EQ(Stored("idPhoto", "FaceFrameNum"), "1");
}

TEST_F(OptionsDialog, WithoutImageProcessingTheFaceControlsAreOffAndDisabled) {
    Store("idPhoto", "ImageProcessing", "0");
    Store("idPhoto", "AutoFaceDetection", "1");
    Store("idPhoto", "FaceOnPreview", "1");
    Open();
    // Image processing turned off overrides the stored 1s: the face boxes load unchecked and their
    // dependants load disabled.
    for (const char* box : {"CheckBox8", "CheckBox4", "CheckBox6"})
        EXPECT_FALSE(Checked(box)) << box;
    for (const char* name : {"RadioButton7", "RadioButton8", "RadioButton9", "CheckBox4",
                             "CheckBox6", "Edit1", "Label1"})
        EXPECT_FALSE(Find<QWidget>(name).isEnabled()) << name;
    EXPECT_TRUE(Find<QWidget>("UpDown1").isEnabled()) << "the arrows keep their loaded state";
    PressOk();
    for (const char* key : {"ImageProcessing", "AutoFaceDetection", "FaceOnPreview"})
        EXPECT_EQ(Stored("idPhoto", key), "0") << key;
    // OK sends four SetFrameParameter messages. Compared with
    // OkWritesEveryKeyAndTellsTheButtonPanel, the first, second and fourth carry 0 instead of 1,
    // and the third carries 10 in both.
    EXPECT_EQ(sent, (std::vector<std::string>{"6 0", "8 0", "16 10", "17 0"}));
}

TEST_F(OptionsDialog, ClickingTheFaceBoxesEnablesTheirDependants) {
    Open();
    dialog->findChild<QTabWidget*>("PageControl1")->setCurrentIndex(2);
    EXPECT_TRUE(Find<QWidget>("Edit1").isEnabled());
    // Unchecking face tracking disables the speed field and its label.
    Click("CheckBox6");
    EXPECT_FALSE(Checked("CheckBox6"));
    EXPECT_FALSE(Find<QWidget>("Edit1").isEnabled());
    EXPECT_FALSE(Find<QWidget>("Label1").isEnabled());
    Click("CheckBox6");
    // Unchecking detection also clears tracking and disables it.
    Find<QCheckBox>("CheckBox4").click();
    EXPECT_FALSE(Checked("CheckBox6")) << "no tracking without detection";
    EXPECT_FALSE(Find<QWidget>("CheckBox6").isEnabled());
    // Turning image processing off disables detection and the processing-window radio buttons.
    Click("CheckBox8");
    EXPECT_FALSE(Find<QWidget>("CheckBox4").isEnabled());
    EXPECT_FALSE(Find<QWidget>("RadioButton8").isEnabled());
}

TEST_F(OptionsDialog, ACameraTakingPreviewShotsHasNoTrackingSpeed) {
    // Must be set before the dialog is shown, since the dialog reads it through its callback.
    previewShots = true;
    Open();
    EXPECT_FALSE(Find<QWidget>("Edit1").isEnabled());
    EXPECT_FALSE(Find<QWidget>("UpDown1").isEnabled());
    // Only the field and its arrows are disabled; the label stays enabled.
    EXPECT_TRUE(Find<QWidget>("Label1").isEnabled());
}

TEST_F(OptionsDialog, OkWritesEveryKeyAndTellsTheButtonPanel) {
    Store("FileSave", "FileSaveFolder", "/pics");
    Open();
    // In an untouched ini, Close on capture starts checked, so one click writes 0. Ask before
    // saving starts unchecked, so its click writes 1.
    Click("CheckBox1");
    dialog->findChild<QTabWidget*>("PageControl1")->setCurrentIndex(1);
    Click("ASKSaveFileCB");
    Click("CheckBoxMonth");
    PressOk();
    // Keys that were not touched are written too, with their loaded defaults, such as FaceFrameNum
    // 10 and an empty prefix.
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } expected[] = {{"Main", "CloseOnCapture", "0"},       {"Main", "HideInsteadClose", "1"},
                    {"Main", "ShowOnStartLast", "1"},      {"Main", "ShowOnStartShow", "0"},
                    {"Main", "ShowOnStartHide", "0"},      {"Main", "ASKSaveFile", "1"},
                    {"FileSave", "FileNamePrefix", ""},    {"FileSave", "YearDir", "0"},
                    {"FileSave", "MonthDir", "1"},         {"FileSave", "DayDir", "0"},
                    {"FileSave", "FlatternDate", "0"},     {"FileSave", "FileSaveFolder", "/pics"},
                    {"idPhoto", "AutoFaceDetection", "1"}, {"idPhoto", "ImageProcessing", "1"},
                    {"idPhoto", "ShowPWNever", "0"},       {"idPhoto", "ShowPWAlways", "0"},
                    {"idPhoto", "ShowPWNOFace", "1"},      {"idPhoto", "FaceOnPreview", "1"},
                    {"idPhoto", "FaceFrameNum", "10"},     {"Items", "UpdateOnStart", "Set"}};
    for (const auto& e : expected)
        EXPECT_EQ(Stored(e.section, e.key), e.value) << e.key;
    EXPECT_EQ(Stored("FileSave", "FileNumber"), "(missing)") << "only Reset counter writes it";
    EXPECT_EQ(sent, (std::vector<std::string>{"6 1", "8 1", "16 10", "17 1"}));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(OptionsDialog, CancelAndAnotherShowingDiscardWhatWasNotConfirmed) {
    Store("FileSave", "FileSaveFolder", "/pics");
    Open();
    // Hide to tray starts checked. The click clears it, Cancel drops the change, and the next
    // showing reloads the stored state.
    Click("CheckBox2");
    QTest::mouseClick(&Find<QPushButton>("Button2"), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(Stored("Main", "HideInsteadClose"), "(missing)");
    Open();
    EXPECT_TRUE(Checked("CheckBox2"));
}

class LanguageChoice : public OptionsDialog {
protected:
    // Two languages are listed with 1033 chosen, so the list shows English in row 0 and Deutsch in
    // row 1.
    LanguageChoice() {
        const std::string local = data.LocalIni();
        platform::WriteProfileString(local, "Languages", "CommaText", "1033,1031");
        platform::WriteProfileString(local, "Languages", "1033_id", "English");
        platform::WriteProfileString(local, "Languages", "1031_id", "Deutsch");
        platform::WriteProfileString(local, "LangID", "Value", "1033");
        // A folder is stored so that OK is not refused for an empty folder.
        Store("FileSave", "FileSaveFolder", "/pics");
    }
    std::string Chosen() const {
        // The chosen language is read back from local.ini, not from options.ini.
        return platform::ProfileString(data.LocalIni(), "LangID", "Value", "");
    }
};

TEST_F(LanguageChoice, TheSameRowWritesNothing) {
    Open();
    auto& list = Find<QListWidget>("ListBox1");
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.item(1)->text(), "Deutsch");
    EXPECT_EQ(list.currentRow(), 0);
    // The stored choice is changed behind the open dialog. Reselecting the row it loaded with
    // counts as no change, so OK keeps the new value and shows no notice.
    platform::WriteProfileString(data.LocalIni(), "LangID", "Value", "9999");
    list.setCurrentRow(0);
    PressOk();
    EXPECT_EQ(Chosen(), "9999") << "local.ini untouched";
    EXPECT_TRUE(boxes.empty());
}

TEST_F(LanguageChoice, AnotherRowIsStoredForTheNextStartWithANotice) {
    Open();
    dialog->findChild<QTabWidget*>("PageControl1")->setCurrentIndex(3);
    auto& list = Find<QListWidget>("ListBox1");
    // The row is clicked in the viewport at the item's own rectangle, the way a user picks it.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                      list.visualItemRect(list.item(1)).center());
    PressOk();
    EXPECT_EQ(Chosen(), "1031");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The selected language will be set at next programm restart.");
    EXPECT_EQ(boxes[0].caption, "Information");
    EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONINFORMATION);
    // The next showing selects the newly stored language.
    Open();
    EXPECT_EQ(Find<QListWidget>("ListBox1").currentRow(), 1);
}

TEST_F(LanguageChoice, ARowBeyondAShortenedListWritesNothing) {
    Open();
    Find<QListWidget>("ListBox1").setCurrentRow(1);
    // The language list shrinks after row 1 was picked, so that row no longer maps to a language
    // id and OK writes nothing.
    platform::WriteProfileString(data.LocalIni(), "Languages", "CommaText", "1033");
    PressOk();
    EXPECT_EQ(Chosen(), "1033");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(LanguageChoice, CaptionsComeFromTheLanguageFile) {
    // Loads a shipped translation. Apart from the title, captions are only checked to differ from
    // the English ones.
    ASSERT_TRUE(LoadLanguageFile(std::string(CAPDECK_SOURCE_DIR) + "/data/locals/German.xml"));
    Open();
    EXPECT_EQ(dialog->windowTitle(), "Optionen");
    EXPECT_NE(Find<QAbstractButton>("Button2").text(), "Cancel");
    EXPECT_NE(Find<QAbstractButton>("CheckBox1").text(), "Close on capture");
    // The group box's leading spaces survive translation.
    EXPECT_TRUE(Find<QGroupBox>("GroupBox5").title().startsWith("       "));
    // Pictures of the four pages to look at.
    const std::string folder = std::string(CAPDECK_TEST_DIR) + "/screenshots";
    std::filesystem::create_directories(folder);
    auto& pages = Find<QTabWidget>("PageControl1");
    // Each page is made current in turn so that its picture shows its own contents.
    for (int i = 0; i < pages.count(); ++i) {
        pages.setCurrentIndex(i);
        const QString file =
            QString::fromStdString(folder + "/options-de-" + std::to_string(i + 1) + ".png");
        EXPECT_TRUE(dialog->grab().save(file));
    }
}

} // namespace
