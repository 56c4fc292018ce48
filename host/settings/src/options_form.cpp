/*
 * Runs the options dialog: four tabbed pages of settings kept in options.ini in the data folder,
 * plus a language choice kept in the local language file. Construction builds the pages, localizes
 * their captions and loads the stored values. Every show loads those values again, so edits closed
 * without OK are dropped. Signal handlers keep the enabling rules among the processing controls,
 * clamp the tracking speed, filter the file-name prefix and rebuild the preview of the next image
 * path. OK validates and writes the values, sends the face settings to a button panel window when
 * the links supply one, and stores a changed language.
 */
#include "settings/options_form.h"

#include "settings/catalogue.h"
#include "settings/comma_list.h"
#include "settings/dialog_buttons.h"
#include "settings/language.h"
#include "shell/branding.h"
#include "shell/data_folder.h"

#include "platform/dialogs.h"
#include "platform/profile.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Longest preview shown in full; a longer path loses characters from the middle of its folder part
// instead.
constexpr int kPreviewLength = 35;
// Start position of the arrows, in the middle of their 0 to 200 range, so a hundred clicks fit
// either way before a bound stops the movement.
constexpr int kArrowsStart = 100;
// Limits of the tracking speed field; text that is not a number is replaced by the fallback.
constexpr int kSpeedMin = 1;
constexpr int kSpeedMax = 30;
constexpr const char* kSpeedFallback = "10";
constexpr const char* kBrowseTitle = "Please specify a directory";
// The seven blanks leave room for the check box laid over the start of the title.
constexpr const char* kAutoFaceIndent = "       ";

// Function-local static, so one chooser serves every options dialog; while it is empty, the
// standard directory dialog is used.
TOptions::FolderChooser& Chooser() {
    static TOptions::FolderChooser chooser;
    return chooser;
}

// Same sharing as the chooser; while empty, the preview uses the current date.
std::function<QDate()>& Today() {
    static std::function<QDate()> today;
    return today;
}

std::string OptionsIni() {
    return GetDataFolder() + "/options.ini";
}

// Any non-zero stored integer reads as set.
bool Flag(const char* section, const char* key, int def) {
    return platform::ProfileInt(OptionsIni(), section, key, def) != 0;
}

// Writes "1" or "0", which Flag reads back as set or clear.
void WriteFlag(const char* section, const char* key, bool value) {
    platform::WriteProfileString(OptionsIni(), section, key, value ? "1" : "0");
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Item i of a catalogue list, or the built-in caption when a translation is short.
QString Item(const std::vector<std::string>& list, std::size_t i, const QString& fallback) {
    return i < list.size() ? Q(list[i]) : fallback;
}

template <typename W> W* Named(W* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}

// Sets a trio of radio buttons from three stored flags, in order: a checked one
// unchecks its neighbours, so the last flag set wins and none set leaves none checked.
void SetTrio(QButtonGroup* group, QRadioButton* const (&radios)[3], const bool (&values)[3]) {
    // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted while the
    // flags are applied; this also allows the state where none is checked. For example, flags {1,
    // 1, 0} leave only the second radio checked.
    group->setExclusive(false);
    for (int i = 0; i < 3; ++i) {
        radios[i]->setChecked(values[i]);
        if (!values[i]) continue;
        for (int j = 0; j < 3; ++j)
            if (j != i) radios[j]->setChecked(false);
    }
    group->setExclusive(true);
}

QButtonGroup* Trio(QWidget* owner, QRadioButton* const (&radios)[3]) {
    auto* group = new QButtonGroup(owner);
    for (QRadioButton* radio : radios)
        group->addButton(radio);
    return group;
}

QString DatePart(const NextImageInput& in, QChar separator) {
    // With flatten on, the parts are joined by "-" into one folder name; otherwise each part
    // becomes its own folder level.
    const QString joint = in.flatten ? QString("-") : QString(separator);
    QString part;
    if (in.year) part += QString::number(in.today.year());
    if (in.month) {
        if (in.year) part += joint;
        // Month and day are zero-padded to two digits, so year and month give "YYYY\MM\" with a
        // backslash separator, or "YYYY-MM\" when flattened.
        part += QString("%1").arg(in.today.month(), 2, 10, QChar('0'));
    }
    if (in.day) {
        if (in.year || in.month) part += joint;
        part += QString("%1").arg(in.today.day(), 2, 10, QChar('0'));
    }
    // A non-empty date part always ends with the separator, so the prefix starts inside the last
    // date folder.
    if (!part.isEmpty() && !part.endsWith(separator)) part += separator;
    return part;
}

} // namespace

// ---- Pure helpers ------------------------------------------------------------------

std::optional<QString> NextImagePreview(const NextImageInput& in) {
    // No folder means no preview, and the caller then keeps the text the field already shows.
    if (in.folder.isEmpty()) return std::nullopt;
    // Backslashes count only when no forward slash appears: "C:\Pics" uses "\", while "C:\a/b"
    // uses "/".
    const bool windowsStyle = in.folder.contains('\\') && !in.folder.contains('/');
    const QChar separator = windowsStyle ? QChar('\\') : QChar('/');
    QString base = in.folder;
    if (!base.endsWith(separator)) base += separator;
    QString number = in.number;
    // The counter is padded to at least four digits, so "7" becomes "0007"; longer numbers stay as
    // they are.
    while (number.size() < 4)
        number.prepend('0');
    const QString name = DatePart(in, separator) + in.prefix + number + ".jpg";
    const qsizetype total = base.size() + name.size();
    if (total <= kPreviewLength) return base + name;
    // Cuts 2*(over/2) characters from the middle of the folder part and inserts "..". For example,
    // a 30-character folder with a 15-character name gives a total of 45 and over = 10, so the
    // preview is left(10) + ".." + mid(20) + name, 37 characters long.
    const qsizetype over = total - kPreviewLength;
    const qsizetype half = base.size() / 2;
    const qsizetype h = over / 2;
    // When the cut reaches the folder's ends, head or tail becomes empty; the name itself is never
    // shortened.
    const QString head = half - h > 0 ? base.left(half - h) : QString();
    const QString tail = half + h < base.size() ? base.mid(half + h) : QString();
    return head + ".." + tail + name;
}

QString NormalizeFolder(QString folder) {
    // Each replacement repeats until the text stops changing, since a single pass over three
    // backslashes leaves two; any run of backslashes ends as one, and any run of colons likewise.
    for (const auto& [twice, once] : {std::pair{"\\\\", "\\"}, std::pair{"::", ":"}}) {
        QString before;
        do {
            before = folder;
            folder.replace(twice, once);
        } while (folder != before);
    }
    return folder;
}

bool ForbiddenPrefixCharacter(QChar c) {
    return QStringLiteral("\\/*:<>?\"|").contains(c);
}

// ---- The arrows ------------------------------------------------------------------------

TUpDown::TUpDown(int minimum, int maximum, QWidget* parent)
    : QWidget(parent), minimum_(minimum), maximum_(maximum), position_(minimum) {
    // The position starts at the minimum and is kept within [minimum, maximum].
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const auto& [name, arrow, delta] :
         {std::tuple{"UpButton", Qt::UpArrow, 1}, std::tuple{"DownButton", Qt::DownArrow, -1}}) {
        auto* button = Named(new QToolButton(this), name);
        button->setArrowType(arrow);
        button->setFixedSize(16, 11);
        // Auto-repeat makes a held arrow send repeated clicks, and each click steps once.
        button->setAutoRepeat(true);
        connect(button, &QToolButton::clicked, this, [this, d = delta] { Step(d); });
        layout->addWidget(button);
    }
}

void TUpDown::SetPosition(int position) {
    position_ = std::clamp(position, minimum_, maximum_);
}

void TUpDown::Step(int delta) {
    // The callback runs even when clamping left the position unchanged, so its handler must cope
    // with a zero change.
    SetPosition(position_ + delta);
    if (onClick_) onClick_();
}

// ---- The dialog ------------------------------------------------------------------------

TOptions::TOptions(OptionsLinks links, QWidget* parent)
    : QDialog(parent), links_(std::move(links)) {
    setObjectName("Options");
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    window_.Attach(this, [](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    });
    // Everything, including the first load of values, happens during construction, so the dialog
    // is usable before it is ever shown.
    FormCreate();
}

TOptions::~TOptions() = default;

void TOptions::SetFolderChooser(FolderChooser chooser) {
    // Stored in the shared static, so it applies to every options dialog, including ones already
    // built.
    Chooser() = std::move(chooser);
}

void TOptions::SetToday(std::function<QDate()> today) {
    Today() = std::move(today);
}

void TOptions::FormCreate() {
    pages_ = Named(new QTabWidget(this), "PageControl1");
    // The General, Save File, Processing and Language pages become tab indexes 0 to 3;
    // LocalizeCaptions relies on that order.
    const std::pair<const char*, void (TOptions::*)(QWidget*)> pages[] = {
        {"TabSheet1", &TOptions::BuildGeneralPage},
        {"TabSheet3", &TOptions::BuildSaveFilePage},
        {"TabSheet2", &TOptions::BuildProcessingPage},
        {"TabSheet4", &TOptions::BuildLanguagePage}};
    for (const auto& [name, build] : pages) {
        auto* page = Named(new QWidget, name);
        (this->*build)(page);
        pages_->addTab(page, QString());
    }
    // The pages become the content above the button row; OK goes through Button1Click, while
    // Cancel closes without writing anything.
    const DialogButtons buttons = AddOkCancel(this, pages_, [this] { Button1Click(); });
    button1_ = buttons.ok;
    button2_ = buttons.cancel;

    // Done after the page loop, because the arrows only exist once the processing page is built.
    upDown1_->SetPosition(kArrowsStart);
    lastArrowPosition_ = kArrowsStart;
    // Captions are set before the values load, and button2_ must already exist here for its text.
    LocalizeCaptions();
    // False leaves the speed field's enabled state to the click handlers, without asking the
    // preview camera link during construction.
    LoadValues(false);
    UpdateNextImage();
    // The face rules run before the processing rule, so turning processing off has the last word
    // and clears the face box.
    CheckBox4Click();
    CheckBox8Click();
    ReloadLocalStrings();
    pages_->setCurrentIndex(0);
    // At least 404 wide, with the height taken from the layout.
    setFixedSize(std::max(sizeHint().width(), 404), sizeHint().height());
}

void TOptions::BuildGeneralPage(QWidget* page) {
    checkBox1_ = Named(new QCheckBox("Close on capture", page), "CheckBox1");
    checkBox2_ = Named(new QCheckBox("Hide to tray instead of close", page), "CheckBox2");
    checkBox3_ = Named(new QCheckBox("Restore settings values on start", page), "CheckBox3");
    groupBox1_ = Named(new QGroupBox(" Show settings on start: ", page), "GroupBox1");
    const char* names[] = {"RadioButton1", "RadioButton2", "RadioButton3"};
    const char* captions[] = {"Restore last state", "Always show", "Always hide"};
    auto* inGroup = new QVBoxLayout(groupBox1_);
    for (int i = 0; i < 3; ++i) {
        startRadios_[i] = Named(new QRadioButton(captions[i], groupBox1_), names[i]);
        inGroup->addWidget(startRadios_[i]);
    }
    // Owned by the dialog; the group makes the three start-up radios exclusive.
    startGroup_ = Trio(this, startRadios_);
    auto* layout = new QVBoxLayout(page);
    for (QWidget* w : {static_cast<QWidget*>(checkBox1_), static_cast<QWidget*>(checkBox2_),
                       static_cast<QWidget*>(checkBox3_), static_cast<QWidget*>(groupBox1_)})
        layout->addWidget(w);
    layout->addStretch();
}

void TOptions::BuildSaveFilePage(QWidget* page) {
    label4_ = Named(new QLabel("Directory in which to save images:", page), "Label4");
    edit3_ = Named(new QLineEdit(page), "Edit3");
    button4_ = Named(new QPushButton("...", page), "Button4");
    button4_->setFixedWidth(28);
    label2_ = Named(new QLabel("Filename prefix:", page), "Label2");
    editPrefix_ = Named(new QLineEdit(page), "EditPrefix");
    label6_ = Named(new QLabel("Next Image:", page), "Label6");
    // Read-only, so nothing can be typed; a shortened preview may exceed the typing
    // limit of 35 characters by the two dots.
    edit2_ = Named(new QLineEdit(page), "Edit2");
    edit2_->setReadOnly(true);
    edit2_->setFrame(false);
    label5_ = Named(new QLabel("Separate directory for:", page), "Label5");
    // "Flattern" is the caption as stored; LocalizeCaptions may replace it.
    checkBoxDate_ = Named(new QCheckBox("Flattern date ", page), "CheckBoxDate");
    checkBoxYear_ = Named(new QCheckBox("Year", page), "CheckBoxYear");
    checkBoxMonth_ = Named(new QCheckBox("Month", page), "CheckBoxMonth");
    checkBoxDay_ = Named(new QCheckBox("Day", page), "CheckBoxDay");
    button5_ = Named(new QPushButton("Reset counter", page), "Button5");
    askSaveFile_ = Named(new QCheckBox("Ask before saving", page), "ASKSaveFileCB");

    auto* folder = new QHBoxLayout;
    folder->addWidget(edit3_);
    folder->addWidget(button4_);
    auto* grid = new QGridLayout;
    grid->addWidget(label2_, 0, 0);
    grid->addWidget(editPrefix_, 0, 1);
    grid->addWidget(label6_, 1, 0);
    grid->addWidget(edit2_, 1, 1);
    auto* dates = new QHBoxLayout;
    for (QCheckBox* box : {checkBoxDate_, checkBoxYear_, checkBoxMonth_, checkBoxDay_})
        dates->addWidget(box);
    dates->addStretch();
    auto* counter = new QHBoxLayout;
    counter->addWidget(askSaveFile_);
    counter->addStretch();
    counter->addWidget(button5_);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(label4_);
    layout->addLayout(folder);
    layout->addLayout(grid);
    layout->addWidget(label5_);
    layout->addLayout(dates);
    layout->addLayout(counter);
    layout->addStretch();

    connect(button4_, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(button5_, &QPushButton::clicked, this, [this] { Button5Click(); });
    // editingFinished fires on Return or on losing focus, not on each keystroke.
    connect(edit3_, &QLineEdit::editingFinished, this, [this] { Edit3Exit(); });
    // textChanged also fires on setText, so loading a stored prefix refreshes the preview as well.
    connect(editPrefix_, &QLineEdit::textChanged, this, [this] { CheckBoxYearClick(); });
    // textEdited fires only for user changes, so the filter does not run again when it sets the
    // cleaned text itself.
    connect(editPrefix_, &QLineEdit::textEdited, this, [this] { EditPrefixEdited(); });
    // Key presses in the prefix field reach eventFilter first, where forbidden characters are
    // swallowed.
    editPrefix_->installEventFilter(this);
    for (QCheckBox* box : {checkBoxDate_, checkBoxYear_, checkBoxMonth_, checkBoxDay_})
        connect(box, &QCheckBox::toggled, this, [this] { CheckBoxYearClick(); });
}

void TOptions::BuildProcessingPage(QWidget* page) {
    checkBox8_ = Named(new QCheckBox("Image processing", page), "CheckBox8");
    groupBox4_ = Named(new QGroupBox(" Show processing window: ", page), "GroupBox4");
    const char* names[] = {"RadioButton7", "RadioButton8", "RadioButton9"};
    const char* captions[] = {"Never", "Always", "Show if necessary"};
    auto* inGroup4 = new QHBoxLayout(groupBox4_);
    for (int i = 0; i < 3; ++i) {
        windowRadios_[i] = Named(new QRadioButton(captions[i], groupBox4_), names[i]);
        inGroup4->addWidget(windowRadios_[i]);
    }
    windowGroup_ = Trio(this, windowRadios_);
    groupBox5_ =
        Named(new QGroupBox(QString(kAutoFaceIndent) + "Auto face detection:", page), "GroupBox5");
    checkBox4_ = Named(new QCheckBox(groupBox5_), "CheckBox4");
    // Placed by hand at the group's top-left corner rather than in the layout, so it appears over
    // the blank start of the title.
    checkBox4_->setGeometry(6, 0, 16, 16);
    checkBox6_ = Named(new QCheckBox("Face tracking on preview ", groupBox5_), "CheckBox6");
    label1_ = Named(new QLabel("Tracking speed", groupBox5_), "Label1");
    edit1_ = Named(new QLineEdit("10", groupBox5_), "Edit1");
    edit1_->setFixedWidth(40);
    // The arrows' own range is wider than the speed limits; only the change in position matters to
    // UpDown1Click.
    upDown1_ = Named(new TUpDown(0, 200, groupBox5_), "UpDown1");
    auto* speed = new QHBoxLayout;
    speed->addWidget(label1_);
    speed->addWidget(edit1_);
    speed->addWidget(upDown1_);
    speed->addStretch();
    auto* inGroup5 = new QVBoxLayout(groupBox5_);
    inGroup5->addWidget(checkBox6_);
    inGroup5->addLayout(speed);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(checkBox8_);
    layout->addWidget(groupBox4_);
    layout->addWidget(groupBox5_);
    layout->addStretch();

    connect(checkBox8_, &QCheckBox::toggled, this, [this] { CheckBox8Click(); });
    connect(checkBox4_, &QCheckBox::toggled, this, [this] { CheckBox4Click(); });
    connect(checkBox6_, &QCheckBox::toggled, this, [this] { CheckBox6Click(); });
    connect(edit1_, &QLineEdit::textChanged, this, [this] { Edit1Change(); });
    upDown1_->SetOnClick([this] { UpDown1Click(); });
}

void TOptions::BuildLanguagePage(QWidget* page) {
    listBox1_ = Named(new QListWidget(page), "ListBox1");
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(listBox1_);
}

void TOptions::LocalizeCaptions() {
    setWindowTitle(Q(catalogue::OptionsName()));
    button2_->setText(Q(catalogue::CancelButtonString()));
    const auto tabs = catalogue::OptTabsStrings();
    // Pages in their order on the control; the list is General, Processing, Save, Language.
    const std::pair<int, std::size_t> tabItems[] = {{0, 0}, {1, 2}, {2, 1}, {3, 3}};
    const char* tabDefaults[] = {"General", "Processing", "Save File", "Language"};
    for (const auto& [page, item] : tabItems)
        pages_->setTabText(page, Item(tabs, item, tabDefaults[item]));

    // Takes item i of the list for the i-th button, keeping the built-in caption when the list is
    // too short.
    const auto texts = [](const std::vector<std::string>& list,
                          std::initializer_list<QAbstractButton*> buttons) {
        std::size_t i = 0;
        for (QAbstractButton* button : buttons) {
            button->setText(Item(list, i, button->text()));
            ++i;
        }
    };
    texts(catalogue::Options1(), {checkBox1_, checkBox2_, checkBox3_});
    const auto options2 = catalogue::Options2();
    groupBox1_->setTitle(Item(options2, 0, groupBox1_->title()));
    for (int i = 0; i < 3; ++i)
        startRadios_[i]->setText(Item(options2, i + 1, startRadios_[i]->text()));

    const auto save = catalogue::SaveFileString();
    std::size_t i = 0;
    // SaveFileString items 0 to 3 are the four labels; the loop below continues with items 4 to 8
    // for the date boxes and the counter button.
    for (QLabel* label : {label4_, label2_, label6_, label5_}) {
        label->setText(Item(save, i, label->text()));
        ++i;
    }
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{
             checkBoxDate_, checkBoxYear_, checkBoxMonth_, checkBoxDay_, button5_}) {
        button->setText(Item(save, i, button->text()));
        ++i;
    }
    askSaveFile_->setText(Q(catalogue::ASKFileCBCaption()));

    const auto processing = catalogue::ProcessingString();
    checkBox8_->setText(Item(processing, 0, checkBox8_->text()));
    groupBox4_->setTitle(Item(processing, 1, groupBox4_->title()));
    for (int r = 0; r < 3; ++r)
        windowRadios_[r]->setText(Item(processing, r + 2, windowRadios_[r]->text()));
    // The default is given explicitly because the current title already carries the indent, which
    // would otherwise be added twice.
    groupBox5_->setTitle(kAutoFaceIndent + Item(processing, 5, "Auto face detection:"));
    checkBox4_->setToolTip(Q(catalogue::AutoFaceMessage()));
    checkBox6_->setText(Item(processing, 6, checkBox6_->text()));
    label1_->setText(Item(processing, 7, label1_->text()));
}

// ---- Loading --------------------------------------------------------------------------

void TOptions::showEvent(QShowEvent* event) {
    // Values are reloaded before the base handler shows the dialog, so it never appears with stale
    // or cancelled edits.
    FormShow();
    QDialog::showEvent(event);
}

void TOptions::FormShow() {
    LoadValues(true);
    UpdateNextImage();
    CheckBox4Click();
    CheckBox8Click();
    ReloadLocalStrings();
}

void TOptions::LoadValues(bool enableSpeedField) {
    LoadStartUpAndProcessing(enableSpeedField);
    LoadSaveFile();
    LoadCounterAndUpdates();
}

void TOptions::LoadStartUpAndProcessing(bool enableSpeedField) {
    // Defaults apply when a key is missing: close on capture and hide to tray start checked.
    checkBox1_->setChecked(Flag("Main", "CloseOnCapture", 1));
    checkBox2_->setChecked(Flag("Main", "HideInsteadClose", 1));
    SetTrio(startGroup_, startRadios_,
            {Flag("Main", "ShowOnStartLast", 1), Flag("Main", "ShowOnStartShow", 0),
             Flag("Main", "ShowOnStartHide", 0)});
    checkBox8_->setChecked(Flag("idPhoto", "ImageProcessing", 1));
    SetTrio(windowGroup_, windowRadios_,
            {Flag("idPhoto", "ShowPWNever", 0), Flag("idPhoto", "ShowPWAlways", 0),
             Flag("idPhoto", "ShowPWNOFace", 1)});
    checkBox6_->setChecked(Flag("idPhoto", "FaceOnPreview", 1));
    edit1_->setText(
        QString::number(platform::ProfileInt(OptionsIni(), "idPhoto", "FaceFrameNum", 10)));
    checkBox4_->setChecked(Flag("idPhoto", "AutoFaceDetection", 1));
    if (!enableSpeedField) return;
    // The speed field is disabled only when a preview camera link exists and reports true.
    const bool speed = !(links_.previewShotCamera && links_.previewShotCamera());
    edit1_->setEnabled(speed);
    upDown1_->setEnabled(speed);
}

void TOptions::LoadSaveFile() {
    edit3_->setText(Q(platform::ProfileString(OptionsIni(), "FileSave", "FileSaveFolder",
                                              GetDefaultPictureFolder())));
    askSaveFile_->setChecked(Flag("Main", "ASKSaveFile", 0));
    editPrefix_->setText(
        Q(platform::ProfileString(OptionsIni(), "FileSave", "FileNamePrefix", "")));
    checkBoxYear_->setChecked(Flag("FileSave", "YearDir", 0));
    checkBoxMonth_->setChecked(Flag("FileSave", "MonthDir", 0));
    checkBoxDay_->setChecked(Flag("FileSave", "DayDir", 0));
    checkBoxDate_->setChecked(Flag("FileSave", "FlatternDate", 0));
}

void TOptions::LoadCounterAndUpdates() {
    const QString update =
        Q(platform::ProfileString(OptionsIni(), "Items", "UpdateOnStart", "Set"));
    // Shows the bare counter first; UpdateNextImage replaces it with the full preview only when a
    // folder is set.
    edit2_->setText(
        QString::number(platform::ProfileInt(OptionsIni(), "FileSave", "FileNumber", 1)));
    // "Set" checks and "Get" clears, in any letter case; any other stored value leaves the box as
    // it was.
    if (update.compare("SET", Qt::CaseInsensitive) == 0) checkBox3_->setChecked(true);
    if (update.compare("GET", Qt::CaseInsensitive) == 0) checkBox3_->setChecked(false);
}

void TOptions::ReloadLocalStrings() {
    const std::string local = LocalIniPath();
    listBox1_->clear();
    // List rows follow the comma list order, and each row shows the "<id>_id" text from the local
    // file.
    const auto ids = ParseCommaList(platform::ProfileString(local, "Languages", "CommaText", ""));
    const int current = platform::ProfileInt(local, "LangID", "Value", 0);
    for (const std::string& id : ids) {
        listBox1_->addItem(Q(platform::ProfileString(local, "Languages", id + "_id", "")));
        bool numeric = false;
        const int value = Q(id).toInt(&numeric);
        // A row is selected only when its id parses as a number equal to the stored LangID value.
        if (numeric && value == current) listBox1_->setCurrentRow(listBox1_->count() - 1);
    }
    // Remembered so that StoreLanguageChoice writes only a changed choice.
    initialLanguageIndex_ = listBox1_->currentRow();
}

// ---- Enabling rules -------------------------------------------------------------------

void TOptions::CheckBox8Click() {
    const bool processing = checkBox8_->isChecked();
    // With processing off, the window radios and the face box are disabled, and the face box is
    // cleared.
    for (QRadioButton* radio : windowRadios_)
        radio->setEnabled(processing);
    checkBox4_->setEnabled(processing);
    if (!processing) {
        // Unchecking fires toggled, so CheckBox4Click also runs and clears and disables the
        // tracking controls.
        checkBox4_->setChecked(false);
        label1_->setEnabled(false);
    }
}

void TOptions::CheckBox4Click() {
    const bool autoFace = checkBox4_->isChecked();
    const bool previewShots = links_.previewShotCamera && links_.previewShotCamera();
    checkBox6_->setEnabled(autoFace);
    edit1_->setEnabled(autoFace && !previewShots);
    if (!autoFace) checkBox6_->setChecked(false);
    // CheckBox6Click then sets the speed field and its label from the tracking box, so the field
    // ends up enabled only while tracking is on and no preview camera is reported.
    CheckBox6Click();
}

void TOptions::CheckBox6Click() {
    const bool tracking = checkBox6_->isChecked();
    const bool previewShots = links_.previewShotCamera && links_.previewShotCamera();
    edit1_->setEnabled(tracking && !previewShots);
    label1_->setEnabled(tracking);
}

// ---- Tracking speed -------------------------------------------------------------------

void TOptions::UpDown1Click() {
    const int position = upDown1_->Position();
    // Adds the arrows' change since the last click to the typed value. For example, with the field
    // at "10" and the position going from 100 to 101, the field shows "11". The result is clamped
    // to 1 to 30.
    const int value = edit1_->text().toInt() + (position - lastArrowPosition_);
    lastArrowPosition_ = position;
    edit1_->setText(QString::number(std::clamp(value, kSpeedMin, kSpeedMax)));
}

void TOptions::Edit1Change() {
    bool number = false;
    const int value = edit1_->text().toInt(&number);
    // For example, "45" becomes "30", "0" becomes "1", and empty or non-numeric text becomes "10".
    // Setting the corrected text fires textChanged again, but that pass finds nothing to change.
    const QString corrected =
        number ? QString::number(std::clamp(value, kSpeedMin, kSpeedMax)) : QString(kSpeedFallback);
    if (corrected != edit1_->text()) edit1_->setText(corrected);
}

// ---- The file name ----------------------------------------------------------------------

void TOptions::Warn(const std::string& text) {
    // Modal warning titled with the short product name; it blocks until dismissed.
    MessageBoxA(Handle(), text.c_str(), branding::kShortProductName, MB_OK | MB_ICONWARNING);
}

bool TOptions::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editPrefix_ && event->type() == QEvent::KeyPress)
        return EditPrefixKeyPress(static_cast<QKeyEvent*>(event)->text());
    return QDialog::eventFilter(watched, event);
}

// True when the key is swallowed.
bool TOptions::EditPrefixKeyPress(const QString& typed) {
    // Only single-character key text is checked here; other input is filtered afterwards by
    // EditPrefixEdited.
    if (typed.size() != 1 || !ForbiddenPrefixCharacter(typed[0])) return false;
    Warn(catalogue::ErrorSimbString());
    return true;
}

// Text that arrives other than by typing (pasted, dropped) goes into file names just the
// same, so it loses the characters a name cannot hold.
void TOptions::EditPrefixEdited() {
    const QString text = editPrefix_->text();
    QString kept;
    for (QChar c : text)
        if (!ForbiddenPrefixCharacter(c)) kept += c;
    if (kept == text) return;
    // The cleaned text is set first, so the warning appears with the field already cleaned.
    editPrefix_->setText(kept);
    Warn(catalogue::ErrorSimbString());
}

void TOptions::CheckBoxYearClick() {
    UpdateNextImage();
}

void TOptions::Edit3Exit() {
    // An emptied folder field keeps the old preview until a folder is entered again.
    if (!edit3_->text().isEmpty()) UpdateNextImage();
}

void TOptions::UpdateNextImage() {
    NextImageInput in;
    in.folder = edit3_->text();
    in.prefix = editPrefix_->text();
    in.year = checkBoxYear_->isChecked();
    in.month = checkBoxMonth_->isChecked();
    in.day = checkBoxDay_->isChecked();
    in.flatten = checkBoxDate_->isChecked();
    // The counter is read from the file each time, so a reset by Button5Click shows at once.
    in.number = Q(platform::ProfileString(OptionsIni(), "FileSave", "FileNumber", "1"));
    in.today = Today() ? Today()() : QDate::currentDate();
    if (const auto preview = NextImagePreview(in)) edit2_->setText(*preview);
}

void TOptions::Button3Click() {
    const QString start = edit3_->text();
    std::optional<QString> chosen;
    if (Chooser()) {
        // An empty result from the chooser, like a cancelled standard dialog, keeps the current
        // folder; the preview is rebuilt either way.
        chosen = Chooser()(this, kBrowseTitle, start);
    } else {
        const QString folder = QFileDialog::getExistingDirectory(
            this, kBrowseTitle, start,
            QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
        if (!folder.isEmpty()) chosen = folder;
    }
    if (chosen) edit3_->setText(*chosen);
    UpdateNextImage();
}

void TOptions::Button5Click() {
    // Written to the file at once, not on OK, so Cancel does not undo the reset.
    platform::WriteProfileString(OptionsIni(), "FileSave", "FileNumber", "1");
    UpdateNextImage();
}

// ---- Confirming ---------------------------------------------------------------------------

void TOptions::Button1Click() {
    // With no folder, a warning is shown and the dialog stays open with nothing written.
    if (edit3_->text().isEmpty()) {
        Warn(catalogue::ErrorDirString());
        return;
    }
    // Normalized before WriteValues, so the stored folder is the collapsed form.
    edit3_->setText(NormalizeFolder(edit3_->text()));
    WriteValues();
    NotifyButtonPanel();
    StoreLanguageChoice();
    close();
}

void TOptions::WriteValues() {
    WriteFlag("Main", "CloseOnCapture", checkBox1_->isChecked());
    WriteFlag("Main", "HideInsteadClose", checkBox2_->isChecked());
    WriteFlag("Main", "ShowOnStartLast", startRadios_[0]->isChecked());
    WriteFlag("Main", "ShowOnStartShow", startRadios_[1]->isChecked());
    WriteFlag("Main", "ShowOnStartHide", startRadios_[2]->isChecked());
    platform::WriteProfileString(OptionsIni(), "FileSave", "FileNamePrefix",
                                 editPrefix_->text().toStdString());
    WriteFlag("FileSave", "YearDir", checkBoxYear_->isChecked());
    WriteFlag("FileSave", "MonthDir", checkBoxMonth_->isChecked());
    WriteFlag("FileSave", "DayDir", checkBoxDay_->isChecked());
    WriteFlag("FileSave", "FlatternDate", checkBoxDate_->isChecked());
    WriteFlag("Main", "ASKSaveFile", askSaveFile_->isChecked());
    WriteFlag("idPhoto", "AutoFaceDetection", checkBox4_->isChecked());
    WriteFlag("idPhoto", "ImageProcessing", checkBox8_->isChecked());
    WriteFlag("idPhoto", "ShowPWNever", windowRadios_[0]->isChecked());
    WriteFlag("idPhoto", "ShowPWAlways", windowRadios_[1]->isChecked());
    WriteFlag("idPhoto", "ShowPWNOFace", windowRadios_[2]->isChecked());
    WriteFlag("idPhoto", "FaceOnPreview", checkBox6_->isChecked());
    platform::WriteProfileString(OptionsIni(), "idPhoto", "FaceFrameNum",
                                 std::to_string(edit1_->text().toInt()));
    platform::WriteProfileString(OptionsIni(), "FileSave", "FileSaveFolder",
                                 edit3_->text().toStdString());
    platform::WriteProfileString(OptionsIni(), "Items", "UpdateOnStart",
                                 checkBox3_->isChecked() ? "Set" : "Get");
}

void TOptions::NotifyButtonPanel() {
    const HWND panel = links_.buttonPanel ? links_.buttonPanel() : nullptr;
    if (panel == nullptr) return;
    // The registered id is the same for every process that registers this name, so the panel can
    // recognize the message.
    const UINT message = RegisterWindowMessageA("SetFrameParameter");
    // Each pair sends a setting code with its value: the face box, the processing box, the
    // tracking speed and the tracking box.
    const std::pair<WPARAM, LPARAM> settings[] = {{6, checkBox4_->isChecked() ? 1 : 0},
                                                  {8, checkBox8_->isChecked() ? 1 : 0},
                                                  {16, edit1_->text().toInt()},
                                                  {17, checkBox6_->isChecked() ? 1 : 0}};
    for (const auto& [code, value] : settings)
        SendMessageA(panel, message, code, value);
}

void TOptions::StoreLanguageChoice() {
    const int row = listBox1_->currentRow();
    // Nothing is written when the selection is unchanged or when no row is selected.
    if (row == initialLanguageIndex_ || row < 0) return;
    const std::string local = LocalIniPath();
    const auto ids = ParseCommaList(platform::ProfileString(local, "Languages", "CommaText", ""));
    // The list may have changed on disk since the rows were filled.
    if (static_cast<std::size_t>(row) >= ids.size()) return;
    // Stores the id from the comma list, not the row's displayed text.
    platform::WriteProfileString(local, "LangID", "Value", ids[static_cast<std::size_t>(row)]);
    // The notice has no owner window when the links supply no application window.
    const HWND owner = links_.applicationWindow ? links_.applicationWindow() : nullptr;
    MessageBoxA(owner, catalogue::LanguageChanged().c_str(), catalogue::Information().c_str(),
                MB_OK | MB_ICONINFORMATION);
}
