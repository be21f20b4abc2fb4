#include "repair/ComponentDamageListShow.h"

#include <QDebug>
#include <QStringList>

#include "FileNames.h"
#include "toolkit/ZnStyleCommon.h"
#include "platform/LogText.h"
#include "platform/ShownText.h"
#include "ui_CComponentDamageListShow.h"
#include "RepairLogging.h"

namespace {
// Names shown before the list is cut short with "   ...".
constexpr int kMaxListedDamagedFiles = 52;

// The names for a log line: each escaped and quoted on its own, so that a
// line break inside a name is told from the break between two names.
QString loggedNames(const QStringList& names) {
    QStringList logged;
    for (const QString& name : names) logged << platform::quotedLogText(name);
    return logged.join(QStringLiteral(", "));
}
}  // namespace

CComponentDamageListShow::CComponentDamageListShow(QWidget* parent)
    : QDialog(parent),
      ui(new Ui::CComponentDamageListShow) {
    ui->setupUi(this);
    initStyle();
    connect(ui->pushButton_close, &QPushButton::clicked, this, &QDialog::close);
}

CComponentDamageListShow::~CComponentDamageListShow() { delete ui; }

void CComponentDamageListShow::initStyle() {
    const QString skin = g_styleCommon.getSkinPath();

    ui->label_text->setWordWrap(true);
    ui->label_text->setFont(g_styleCommon.getFont(11));
    ui->label_text->setStyleSheet(ZnStyleCommon::getColorStyleSheet(13));

    ui->widget->setBackgroundImage(skin + QStringLiteral("/Application/details_bg.png"));

    ui->pushButton_close->setImages(skin + QStringLiteral("/Application/mainWindow_close_normal.png"),
                                    skin + QStringLiteral("/Application/mainWindow_close_hover.png"),
                                    skin + QStringLiteral("/Application/mainWindow_close_pressing.png"),
                                    skin + QStringLiteral("/Application/mainWindow_close_normal.png"));
    ui->pushButton_close->setAttribute(Qt::WA_TranslucentBackground);

    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint);
    setAttribute(Qt::WA_TranslucentBackground);

    // File names come from the engine: the list (a ZnElidedLabel) is plain
    // text, so a name that looks like markup neither switches it to rich text
    // nor loses the breaks, and a name too long for the box is cut in the
    // middle, the whole list then being the tool tip.
    ui->label_componentList->setFont(g_styleCommon.getFont(11));
    ui->label_componentList->setStyleSheet(ZnStyleCommon::getColorStyleSheet(2));

    ui->TableMessageDetail->setFrameShape(QFrame::NoFrame);
}

void CComponentDamageListShow::SetComponentDamageList(const QVector<ST_ITUNES_CHECK_RESULT>& results, int product) {
    int found = -1;
    for (int i = 0; i < results.size(); ++i) {
        if (results.at(i).product == product) found = i;
    }
    if (found < 0) return;

    const std::vector<std::wstring>& files = results.at(found).vecDamageFile;
    qCDebug(lcRepair) << "nComponentCount==============" << results.size()
                      << "nComponentDamageListCount==============" << files.size();

    QString list;
    QStringList names;
    for (std::size_t i = 0; i < files.size(); ++i) {
        names << repair::fileNameOf(files[i]);
        list += QStringLiteral(" \u00B7 ") + platform::shownText(names.last()) + QLatin1Char('\n');
        if (i + 1 >= static_cast<std::size_t>(kMaxListedDamagedFiles)) {
            list += QStringLiteral("   ...");
            break;
        }
    }
    const QString capped = files.size() > std::size_t(names.size()) ? QStringLiteral(", ...") : QString();
    qCDebug(lcRepair).noquote() << "strComponentList==================" << loggedNames(names) + capped;
    ui->label_componentList->setText(list);
}

void CComponentDamageListShow::SetFileOccupiedList(const std::vector<std::wstring>& paths) {
    QString list;
    QStringList names;
    for (const std::wstring& path : paths) {
        names << repair::fileNameOf(path);
        list += platform::shownText(names.last()) + QLatin1Char('\n');
    }
    qCDebug(lcRepair).noquote() << "strFileOccupied==================" << loggedNames(names);
    ui->label_componentList->setText(list);
}

void CComponentDamageListShow::SetTitleText(const QString& text) { ui->label_text->setText(text); }
