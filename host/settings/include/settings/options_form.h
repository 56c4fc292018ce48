// TOptions: the options dialog. It edits the user's preferences in options.ini (window
// behaviour, settings area at start, where and how pictures are saved, ID-photo
// processing and face tracking) and the language chosen in local.ini. Every showing
// reloads the stored values; only OK writes them.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

#include <QDate>
#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;

// What the dialog needs of the program around it.
struct OptionsLinks {
    // The button panel's window, which gets the processing settings on OK (may be null).
    std::function<HWND()> buttonPanel;
    // The connected camera takes single preview shots instead of a live view.
    std::function<bool()> previewShotCamera;
    // Owner of the language notice (the application window; may be null).
    std::function<HWND()> applicationWindow;
};

// Two arrow buttons that move a position inside a range and report each click after
// the position moved, as an up-down control does.
class TUpDown : public QWidget {
public:
    TUpDown(int minimum, int maximum, QWidget* parent);
    int Position() const { return position_; }
    void SetPosition(int position);
    void SetOnClick(std::function<void()> onClick) { onClick_ = std::move(onClick); }

private:
    void Step(int delta);

    int minimum_, maximum_, position_;
    std::function<void()> onClick_;
};

// The "Next Image:" text for a folder, prefix, date folders and counter. The folder
// keeps its own separator: "\" for a folder written with backslashes only, "/" otherwise.
struct NextImageInput {
    QString folder;
    QString prefix;
    bool year = false, month = false, day = false, flatten = false;
    QString number; // the counter as stored
    QDate today;
};
// Empty when the folder is empty (the preview is then left as it is).
std::optional<QString> NextImagePreview(const NextImageInput& input);
// Repeated separators and colons of a typed folder collapsed ("\\" to "\", "::" to ":").
QString NormalizeFolder(QString folder);
// Characters a file name prefix must not contain.
bool ForbiddenPrefixCharacter(QChar c);

class TOptions : public QDialog {
public:
    explicit TOptions(OptionsLinks links, QWidget* parent = nullptr);
    ~TOptions() override;

    HWND Handle() const { return window_.handle(); }

    // The language list, filled again from local.ini.
    void ReloadLocalStrings();

    // Tests answer the folder browser and fix the date; empty functions restore them.
    using FolderChooser = std::function<std::optional<QString>(QWidget* owner, const QString& title,
                                                               const QString& start)>;
    static void SetFolderChooser(FolderChooser chooser);
    static void SetToday(std::function<QDate()> today);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void BuildGeneralPage(QWidget* page);
    void BuildSaveFilePage(QWidget* page);
    void BuildProcessingPage(QWidget* page);
    void BuildLanguagePage(QWidget* page);
    void LocalizeCaptions();
    void LoadValues(bool enableSpeedField);
    void LoadStartUpAndProcessing(bool enableSpeedField);
    void LoadSaveFile();
    void LoadCounterAndUpdates();

    void Button1Click();
    void Button3Click();
    void Button5Click();
    void CheckBoxYearClick();
    void CheckBox4Click();
    void CheckBox6Click();
    void CheckBox8Click();
    void Edit1Change();
    void Edit3Exit();
    void UpDown1Click();
    bool EditPrefixKeyPress(const QString& typed);
    void EditPrefixEdited();
    void UpdateNextImage();
    void WriteValues();
    void NotifyButtonPanel();
    void StoreLanguageChoice();
    void Warn(const std::string& text);

    OptionsLinks links_;
    platform::HostWindowHandle window_;
    int lastArrowPosition_ = 100;
    int initialLanguageIndex_ = -1;

    QTabWidget* pages_ = nullptr;
    QPushButton *button1_ = nullptr, *button2_ = nullptr, *button4_ = nullptr, *button5_ = nullptr;
    QCheckBox *checkBox1_ = nullptr, *checkBox2_ = nullptr, *checkBox3_ = nullptr;
    QGroupBox* groupBox1_ = nullptr;
    QRadioButton* startRadios_[3] = {};
    QButtonGroup* startGroup_ = nullptr;
    QLabel *label4_ = nullptr, *label2_ = nullptr, *label6_ = nullptr, *label5_ = nullptr;
    QLineEdit *edit3_ = nullptr, *editPrefix_ = nullptr, *edit2_ = nullptr;
    QCheckBox *checkBoxDate_ = nullptr, *checkBoxYear_ = nullptr, *checkBoxMonth_ = nullptr,
              *checkBoxDay_ = nullptr, *askSaveFile_ = nullptr;
    QCheckBox *checkBox8_ = nullptr, *checkBox4_ = nullptr, *checkBox6_ = nullptr;
    QGroupBox *groupBox4_ = nullptr, *groupBox5_ = nullptr;
    QRadioButton* windowRadios_[3] = {};
    QButtonGroup* windowGroup_ = nullptr;
    QLabel* label1_ = nullptr;
    QLineEdit* edit1_ = nullptr;
    TUpDown* upDown1_ = nullptr;
    QListWidget* listBox1_ = nullptr;
};
