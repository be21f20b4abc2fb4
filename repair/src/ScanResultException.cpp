/*
 * Shows the result of a component check that found problems: a title and text, a back button, a
 * fix button and a three-column table with each component's name, version and status widget. The
 * constructor empties the designer's table, styles the page and connects the two buttons.
 * LoadComponentData then appends one row per check record, using m_nNextRow as the next free row.
 * A status widget's request for a damage list, the back button (only once the user confirms) and
 * the fix button each end in a signal for the page's owner.
 */
#include "repair/ScanResultException.h"

#include <QDebug>
#include <QTableWidgetItem>

#include "repair/ComponentStatus.h"
#include "toolkit/ZnMessageBox.h"
#include "toolkit/ZnSkinButtons.h"
#include "toolkit/ZnStyleCommon.h"
#include "platform/LogText.h"
#include "platform/ShownText.h"
#include "ui_CScanResultException.h"
#include "RepairLogging.h"

// Defines the category that every qCDebug call in this file logs under.
Q_LOGGING_CATEGORY(lcRepair, "corvane.repair")

namespace {
const QColor kRowTextColor(97, 108, 114, 255);
constexpr int kRowHeight = 34;
}  // namespace

CScanResultException::CScanResultException(QWidget* parent) : QWidget(parent), ui(new Ui::CScanResultException) {
    ui->setupUi(this);
    // Rows are removed from the last one down, so each index stays valid while earlier rows
    // remain. The emptied table matches the row counter starting at zero.
    for (int row = ui->tableComponentList->rowCount() - 1; row >= 0; --row) ui->tableComponentList->removeRow(row);
    initStyle();
    // Nothing in this file sets the counter back to zero, so a second LoadComponentData call
    // appends below the rows already loaded.
    m_nNextRow = 0;
    connect(ui->pushButton_BackHome, &QPushButton::clicked, this, &CScanResultException::SlotBackHome);
    connect(ui->pushButton_Fix, &QPushButton::clicked, this, &CScanResultException::SlotFixiTunes);
}

CScanResultException::~CScanResultException() { delete ui; }

void CScanResultException::initStyle() {
    const QString skin = g_styleCommon.getSkinPath();

    ui->label_itunesAbnormal->setPixmap(QPixmap(skin + QStringLiteral("/Application/itunes_abnormal.png")));

    ui->label_scanResultExceptionTitle->setFont(g_styleCommon.getFont(39));
    ui->label_scanResultExceptionTitle->setAttribute(Qt::WA_TranslucentBackground);
    ui->label_scanResultExceptionTitle->setStyleSheet(ZnStyleCommon::getColorStyleSheet(9));

    ui->label_scanResultExceptionText->setFont(g_styleCommon.getFont(19));
    ui->label_scanResultExceptionText->setAttribute(Qt::WA_TranslucentBackground);
    ui->label_scanResultExceptionText->setStyleSheet(ZnStyleCommon::getColorStyleSheet(2));

    setFilledButtonImages(ui->pushButton_Fix, skin);
    ui->pushButton_Fix->setFont(g_styleCommon.getFont(15));
    ui->pushButton_Fix->setAttribute(Qt::WA_TranslucentBackground);
    ui->pushButton_Fix->setStyleSheet(ZnStyleCommon::getColorStyleSheet(3));

    ui->pushButton_BackHome->setImages(skin + QStringLiteral("/button/back_button_normal.png"),
                                       skin + QStringLiteral("/button/back_button_hover.png"),
                                       skin + QStringLiteral("/button/back_button_pressing.png"),
                                       skin + QStringLiteral("/button/back_button_hover.png"));
    ui->pushButton_BackHome->setAttribute(Qt::WA_TranslucentBackground);

    // The leading spaces in the first header match the three spaces placed before each component
    // name, so the header and the names line up.
    QTableWidget* table = ui->tableComponentList;
    table->setColumnCount(3);
    auto* components = new QTableWidgetItem(tr("   Components"));
    components->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table->setHorizontalHeaderItem(0, components);
    table->setHorizontalHeaderItem(1, new QTableWidgetItem(tr("Version")));
    table->setHorizontalHeaderItem(2, new QTableWidgetItem(tr("Status")));
}

void CScanResultException::LoadComponentData(const QVector<ST_ITUNES_CHECK_RESULT>& results) {
    qCDebug(lcRepair) << "nComponentCount====================================" << results.size();
    QTableWidget* table = ui->tableComponentList;

    for (const ST_ITUNES_CHECK_RESULT& record : results) {
        const QString engineName = platform::textOfWide(record.strName);
        // The product name is only shown when the engine reports no name for the record.
        const QString productName = QString::fromWCharArray(GetiTunesProductName(record.product));
        qCDebug(lcRepair).noquote() << "strName==========" << platform::quotedLogText(engineName)
                                    << "itunesProduct==========" << platform::quotedLogText(productName)
                                    << "damageFile.size======" << record.vecDamageFile.size();

        table->insertRow(m_nNextRow);
        table->setFont(g_styleCommon.getFont(11));

        // Name and version come from the engine's reading of the installed
        // components: shown with every character visible, and whole in the
        // tool tip where the column cuts them.
        const QString name = engineName.isEmpty() ? productName : platform::shownText(engineName);
        auto* nameItem = new QTableWidgetItem(QStringLiteral("   ") + name);
        nameItem->setToolTip(name);
        nameItem->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        nameItem->setForeground(kRowTextColor);
        table->setItem(m_nNextRow, 0, nameItem);

        const QString version = platform::shownText(platform::textOfWide(record.strVersion));
        auto* versionItem = new QTableWidgetItem(version);
        versionItem->setToolTip(version);
        versionItem->setTextAlignment(Qt::AlignCenter);
        versionItem->setForeground(kRowTextColor);
        table->setItem(m_nNextRow, 1, versionItem);

        // The status widget is created with the table as its parent and then placed in the third
        // cell of the new row.
        auto* status = new CComponentStatus(table);
        status->SetStatus(record.product, record.status);
        connect(status, &CComponentStatus::SignalOpenExceptionListDialog, this,
                &CScanResultException::SlotExceptionListDialog);
        table->setCellWidget(m_nNextRow, 2, status);

        table->setRowHeight(m_nNextRow, kRowHeight);
        // Only the very first row ever loaded gets selected. A later call finds the counter above
        // zero and keeps the current selection.
        if (m_nNextRow == 0) table->selectRow(0);
        ++m_nNextRow;
    }

    // The widths are fixed after all rows are added: 210 + 105 + 105 = 420 pixels in total.
    table->setColumnWidth(0, 210);
    table->setColumnWidth(1, 105);
    table->setColumnWidth(2, 105);
}

// Passes the component type from the status widget on unchanged.
void CScanResultException::SlotExceptionListDialog(int componentType) {
    qCDebug(lcRepair) << "CSanResultException::SlotExceptionListDialog=====================" << componentType;
    emit SignalShowComponentDamageListDialog(componentType);
}

void CScanResultException::SlotBackHome() {
    // The box is modal. Only a Yes answer emits SignalBackHome; No or closing the box leaves the
    // page and its results as they are.
    ZnMessageBox box(tr("If you go back, the scanning result won't be saved. Are you sure you want to go back? "),
                     QString(), ZnMessageBoxButton::Yes | ZnMessageBoxButton::No, this);
    box.exec();
    if (box.getResult() == ZnMessageBoxButton::Yes) emit SignalBackHome();
}

void CScanResultException::SlotFixiTunes() { emit SignalFixiTunes(); }
