// The repair pages in typical views, each in the main window's page area.
#include <QTimer>
#include <QWidget>

#include "repair/AdvancedRepairGuide.h"
#include "repair/CheckiTunesExceptionProcess.h"
#include "repair/ComponentDamageListShow.h"
#include "repair/FixiTunesFinished.h"
#include "repair/FixiTunesProcess.h"
#include "PageArea.h"
#include "repair/ScanResultException.h"
#include "types/CommonTypes.h"
#include "Showcase.h"

namespace {

// The area's white background is set for the page and all its children.
QWidget* inPageArea(QWidget* page) {
    // Every page view below, except the damaged-files dialog, is placed through this one helper,
    // so all of them get the same style string from showcase::inPageArea.
    return showcase::inPageArea(page, QStringLiteral("background-color: rgb(255, 255, 255);"));
}

// The three guide views differ only in the kFixScene_ value handed to SetFixScene, which is set
// before the page is placed in the area.
QWidget* guide(int scene) {
    auto* page = new CAdvancedRepairGuide;
    page->SetFixScene(scene);
    return inPageArea(page);
}

// The result views differ only in the kFixStatus_ code handed to SetFixStatus; the files-occupied
// view also sets the class's occupied-file source before calling this.
QWidget* result(int code) {
    auto* page = new CFixiTunesFinished;
    page->SetFixStatus(code);
    return inPageArea(page);
}

// Builds one check record for the detection and damage pages. The damaged list defaults to empty.
// In the views below, only records in the Item_Fail_Bad state pass file paths. The vector is taken
// by value and moved into the record.
ST_ITUNES_CHECK_RESULT component(int product, int status, const wchar_t* version,
                                 std::vector<std::wstring> damaged = {}) {
    ST_ITUNES_CHECK_RESULT r;
    r.product = product;
    r.status = status;
    r.strVersion = version;
    r.vecDamageFile = std::move(damaged);
    return r;
}

}  // namespace

ZN_SHOWCASE_VIEW("repair/guide-quick-clean") { return guide(kFixScene_QuickClean); }
ZN_SHOWCASE_VIEW("repair/guide-uninstall") { return guide(kFixScene_FullUninstall); }
ZN_SHOWCASE_VIEW("repair/guide-install-update") { return guide(kFixScene_RepairInstallUpdate); }

ZN_SHOWCASE_VIEW("repair/detection-40") {
    // The view is initialised first, then the bar is set to 40. Only the timer named
    // checkPacingTimer is stopped, and only if the page has one.
    auto* page = new CCheckiTunesExceptionProcess;
    page->InitCheckExceptionView();
    page->SlotUpdateProgressBar(40);
    // Held at 40 for the picture: the pacing would move on while it is taken.
    if (auto* pacing = page->findChild<QTimer*>(QStringLiteral("checkPacingTimer"))) pacing->stop();
    return inPageArea(page);
}

ZN_SHOWCASE_VIEW("repair/result-fixed") { return result(kFixStatus_FixSuccess); }
ZN_SHOWCASE_VIEW("repair/result-connect-repaired") { return result(kFixStatus_RepairDetectionSuccess); }
ZN_SHOWCASE_VIEW("repair/result-uninstall-failed") { return result(kFixStatus_UninstallFailedUnknown); }

// The user data being deleted, a path too long for the page: cut in the
// middle, the whole line as the tool tip.
ZN_SHOWCASE_VIEW("repair/progress-deleting") {
    auto* page = new CFixiTunesProcess;
    page->InitUninstallView();
    // The uninstall view is built, then switched to its delete-user-data step. Only then is the
    // step's text given, tagged with the matching kUpdateDataStep_DeleteUserData.
    page->SlotInitDeleteUserDataView();
    page->SlotUpdateData(QStringLiteral("Deleting C:/Users/Anna/Music/iTunes/iTunes Media/Music/A Band With A Long "
                                        "Name/An Album With An Even Longer Name (Deluxe Edition)/01 The First "
                                        "Song.m4a ..."),
                         kUpdateDataStep_DeleteUserData);
    // Every QTimer child is stopped, not just one by name as in the detection view, so that no
    // timer of the page changes it after this setup.
    for (auto* timer : page->findChildren<QTimer*>()) timer->stop();
    return inPageArea(page);
}

// Files in use kept the uninstall from its end: their names, one a line, as
// plain text with every hidden character shown.
ZN_SHOWCASE_VIEW("repair/result-files-occupied") {
    // Set through the class rather than a page object, and before result() builds the page, so the
    // page built next takes its names from this lambda. The unusual names are there to exercise
    // the plain-text display.
    CFixiTunesFinished::SetOccupiedFileSource([] {
        return std::vector<std::wstring>{L"C:\\Program Files\\iTunes\\iTunes.dll",
                                         L"C:\\Program Files\\Bonjour\\<b>mDNSResponder.exe",
                                         L"C:\\Users\\Anna\\Music\\Anna's \u202egpj.exe"};
    });
    return result(kFixStatus_UninstallFailedFileOccupied);
}

ZN_SHOWCASE_VIEW("repair/progress-download") {
    auto* page = new CFixiTunesProcess;
    page->InitDownloadDriverView();
    // The arguments are 87 and 212 times 1024×1024, that is 91,226,112 and 222,298,112. The LL
    // suffix makes each product long long rather than int.
    page->SlotDownloadiTunesProcess(87LL * 1024 * 1024, 212LL * 1024 * 1024);
    return inPageArea(page);
}

ZN_SHOWCASE_VIEW("repair/detection-result") {
    auto* page = new CScanResultException;
    // Six records: four succeed, one is bad with one damaged file and one is missing, so the
    // result page has every state shown here to draw.
    page->LoadComponentData({
        component(kItunesProductType_iTunes, kCheckItunesProductState_Item_Success, L"12.10.11.2"),
        component(kItunesProductType_AppleSoftwareUpdate, kCheckItunesProductState_Item_Success, L"2.6.3.1"),
        component(kItunesProductType_AppleMobileDeviceSupport, kCheckItunesProductState_Item_Fail_Bad, L"14.5.0.7",
                  {L"C:\\Program Files\\Common Files\\Apple\\Mobile Device Support\\AppleMobileDeviceService.exe"}),
        component(kItunesProductType_Bonjour, kCheckItunesProductState_Item_Fail_Miss, L"3.1.0.1"),
        component(kItunesProductType_AppleApplicationSupport, kCheckItunesProductState_Item_Success, L"8.7"),
        component(kItunesProductType_AppleApplicationSupport64, kCheckItunesProductState_Item_Success, L"8.7"),
    });
    return inPageArea(page);
}

ZN_SHOWCASE_VIEW("repair/damaged-files") {
    auto* dialog = new CComponentDamageListShow;
    std::vector<std::wstring> files;
    // Eight file names are each joined to the same directory prefix, giving eight full paths for
    // the one damaged component.
    for (const wchar_t* name :
         {L"AppleMobileDeviceService.exe", L"MobileDevice.dll", L"usbaaplrc.dll", L"AirTrafficHost.dll",
          L"iTunesMobileDevice.dll", L"CoreFoundation.dll", L"libdispatch.dll", L"ASL.dll"})
        files.push_back(std::wstring(L"C:\\Program Files\\Common Files\\Apple\\Mobile Device Support\\") + name);
    // The product type appears twice: inside the single record and as the separate second argument
    // naming the component to list.
    dialog->SetComponentDamageList({component(kItunesProductType_AppleMobileDeviceSupport,
                                              kCheckItunesProductState_Item_Fail_Bad, L"14.5.0.7", files)},
                                   kItunesProductType_AppleMobileDeviceSupport);
    // Returned as is, without inPageArea: the dialog gets a fixed 401×198 size instead of being
    // placed in the white page area.
    dialog->setFixedSize(401, 198);
    return dialog;
}
