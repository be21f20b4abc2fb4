// The user-data manager: the scan of iTunes' user data by category and
// subtype, and its deletion, on the tree or as the script says.
#include <QRegularExpression>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "Managers.h"
#include "Scripted.h"

namespace sorvel {

namespace {

struct SubTypeFolder {
    int subType;
    int type;
    const char* folder;  // relative to "User Data"
};

const std::vector<SubTypeFolder>& subTypeFolders() {
    static const std::vector<SubTypeFolder> folders = {
        {kItunesUserDataSubType_Music, kItunesUserDataType_Media, "Media/Music"},
        {kItunesUserDataSubType_Movies, kItunesUserDataType_Media, "Media/Movies"},
        {kItunesUserDataSubType_HomeVideos, kItunesUserDataType_Media, "Media/Home Videos"},
        {kItunesUserDataSubType_TVShows, kItunesUserDataType_Media, "Media/TV Shows"},
        {kItunesUserDataSubType_Podcasts, kItunesUserDataType_Media, "Media/Podcasts"},
        {kItunesUserDataSubType_Audiobooks, kItunesUserDataType_Media, "Media/Audiobooks"},
        {kItunesUserDataSubType_iTunesU, kItunesUserDataType_Media, "Media/iTunes U"},
        {kItunesUserDataSubType_VoiceMemo, kItunesUserDataType_Media, "Media/Voice Memos"},
        {kItunesUserDataSubType_Books, kItunesUserDataType_Media, "Media/Books"},
        {kItunesUserDataSubType_Tones, kItunesUserDataType_Media, "Media/Tones"},
        {kItunesUserDataSubType_Downloads, kItunesUserDataType_Media, "Media/Downloads"},
        {kItunesUserDataSubType_iTunesUpdateFiles, kItunesUserDataType_UpdateFiles, "Updates/iTunes"},
        {kItunesUserDataSubType_iOSUpdateFiles, kItunesUserDataType_UpdateFiles, "Updates/iOS"},
        {kItunesUserDataSubType_MobileApps, kItunesUserDataType_OtherData, "Other/Mobile Applications"},
        {kItunesUserDataSubType_Cache, kItunesUserDataType_OtherData, "Other/Cache"},
        {kItunesUserDataSubType_Cookies, kItunesUserDataType_OtherData, "Other/Cookies"},
        {kItunesUserDataSubType_Logs, kItunesUserDataType_OtherData, "Other/Logs"},
        {kItunesUserDataSubType_OtherJunkFiles, kItunesUserDataType_OtherData, "Other/Junk"},
    };
    return folders;
}

const char* const kBackupFolder = "Backup";  // iTunes' own backups, in "User Data"

// Folders below the open folder (taken): the real ones and those a walk does
// not enter (a mount, another file system).
int countDirs(Folder folder) {
    int count = 0;
    FolderWalk::walk(std::move(folder), fs::path(), [&count](const WalkEntry& entry) {
        if (entry.kind != WalkEntry::Kind::File) ++count;
        return true;
    });
    return count;
}

// Bytes of the regular files below `dir` (links count 0 and are never
// entered, nor are other file systems and mounts). Every folder is counted in
// the live scan counters as soon as it is visited, so that a caller polling
// them sees a large folder being sized. Ends early, with what it has, when the
// stop flag is set.
std::int64_t sizeCounting(const Tree& tree, const fs::path& dir, ST_ITUNES_SCAN_COUNT* count, const bool* stop) {
    std::int64_t total = 0;
    tree.walk(
        dir,
        [&total, count](const WalkEntry& entry) {
            if (entry.kind == WalkEntry::Kind::File) {
                if (S_ISREG(entry.info.st_mode)) total += static_cast<std::int64_t>(entry.info.st_size);
                return false;
            }
            __atomic_add_fetch(&count->nCurrentScanDirCount, 1, __ATOMIC_RELAXED);
            return true;
        },
        [stop] { return stopRequested(stop); });
    return total;
}

struct Backup {
    fs::path folder;
    std::string deviceName;
    std::string time;
    std::int64_t size = 0;
    bool valid = false;
};

// A backup folder (open, taken) holds "BackupInfo.txt" with the lines "Device
// Name=..." and "Last Backup Date=YYYY-MM-DDThh:mm:ssZ"; without a readable
// date it is not usable. The file is read only when it is a regular file of
// the folder (never through a link, never a FIFO that would hold the scan).
Backup readBackup(Folder folder, const fs::path& path) {
    Backup backup;
    backup.folder = path;
    std::string text;
    const bool read = readTextFile(folder, kBackupInfoFile, path / kBackupInfoFile, kMaxTextFileBytes, &text);
    backup.size = bytesBelow(std::move(folder));
    std::size_t begin = 0;
    while (read && begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "Device Name")
            backup.deviceName = value;
        else if (key == "Last Backup Date")
            backup.time = value;
    }
    static const QRegularExpression iso(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"));
    backup.valid = iso.match(QString::fromStdString(backup.time)).hasMatch();
    return backup;
}

// A folder is another program's backup when it holds a regular
// "BackupInfo.txt".
bool isBackupFolder(int folderFd) {
    struct stat info;
    return fstatat(folderFd, kBackupInfoFile, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

// Finds backups made by other programs: any folder of the tree outside the
// installation and iTunes' own user data (`skip`) that holds a backup-info
// file. Other file systems and mounts are not searched.
void findOtherBackups(const Tree& tree, const std::set<fs::path>& skip, std::vector<Backup>* found,
                      ST_ITUNES_SCAN_COUNT* count, const bool* stop) {
    tree.walk(
        tree.root(),
        [&skip, found, count](const WalkEntry& entry) {
            if (entry.kind != WalkEntry::Kind::Folder || skip.count(entry.path)) return false;
            __atomic_add_fetch(&count->nCurrentScanDirCount, 1, __ATOMIC_RELAXED);
            if (!isBackupFolder(entry.folderFd)) return true;
            found->push_back(readBackup(Folder::duplicateOf(entry.folderFd), entry.path));
            __atomic_add_fetch(&count->nCurrentScanDirCount, countDirs(Folder::duplicateOf(entry.folderFd)),
                               __ATOMIC_RELAXED);
            return false;
        },
        [stop] { return stopRequested(stop); });
}

void fillItem(ST_ITUNES_USERDATA_ITEM& r, const QJsonObject& o) {
    r.type = jsonInt(o, "type");
    r.subType = jsonInt(o, "subType");
    r.size = jsonInt64(o, "size");
    r.categorySize = jsonInt64(o, "categorySize");
    const QJsonObject b = o.value(QStringLiteral("stBackupInfo")).toObject();
    r.stBackupInfo.id = jsonInt(b, "id");
    r.stBackupInfo.strName = jsonWide(b, "strName");
    r.stBackupInfo.strTime = jsonWide(b, "strTime");
    r.stBackupInfo.dirSize = jsonInt64(b, "dirSize");
    r.stBackupInfo.isVaild = static_cast<std::uint8_t>(jsonInt(b, "isVaild"));
}

void fillDelete(ST_DELETE_ITUNES_USERDATA_RESULT& r, const QJsonObject& o) {
    r.llDoneSize = jsonInt64(o, "llDoneSize");
    r.llTotalSize = jsonInt64(o, "llTotalSize");
    r.bSucess = static_cast<std::uint8_t>(jsonInt(o, "bSucess"));
    r.vecOccupiedFile = jsonWideList(o, "vecOccupiedFile");
}

}  // namespace

void ItunesUserDataMgr::setScanCount(int current, int total) {
    __atomic_store_n(&m_scanCount.nDeepScanTotalDirCount, total, __ATOMIC_RELAXED);
    __atomic_store_n(&m_scanCount.nCurrentScanDirCount, current, __ATOMIC_RELAXED);
}

void ItunesUserDataMgr::scan(const fs::path& root, ItunesEngineCallback callback, void* context, bool deep,
                             const bool* stop) {
    const Tree tree(root);
    m_backupFolders.clear();
    setScanCount(0, 0);
    ST_ITUNES_USERDATA_ITEM end;
    end.pScanCount = &m_scanCount;
    if (!tree.valid() || stopRequested(stop)) {
        callback(context, kEnumItunesUserDataState_Enum_End, &end);
        return;
    }

    // The folders to visit: iTunes' user data, and for a deep scan the whole
    // tree but the installation.
    const fs::path userData = tree.userData();
    std::set<fs::path> skip = {tree.programFiles(), tree.installerCache(), userData};
    int total = countDirs(tree.openDir(userData));
    if (deep) {
        tree.walk(tree.root(), [&skip, &total](const WalkEntry& entry) {
            if (entry.kind == WalkEntry::Kind::Folder && !skip.count(entry.path))
                total += 1 + countDirs(Folder::duplicateOf(entry.folderFd));
            return false;
        });
    }
    setScanCount(0, std::max(total, 1));

    // Media, update files and other data: one item per subtype, reported as
    // soon as its folder is sized (the counters grow while it is), so that the
    // caller sees the scan move from its first folder on. An item's category
    // size is what its category has come to so far: the category's last item
    // carries the whole.
    bool stopped = false;
    for (int type : {kItunesUserDataType_Media, kItunesUserDataType_UpdateFiles, kItunesUserDataType_OtherData}) {
        std::int64_t categorySize = 0;
        for (const SubTypeFolder& sub : subTypeFolders()) {
            if (sub.type != type) continue;
            const fs::path folder = userData / sub.folder;
            ST_ITUNES_USERDATA_ITEM item;
            item.type = type;
            item.subType = sub.subType;
            item.pScanCount = &m_scanCount;
            item.size = sizeCounting(tree, folder, &m_scanCount, stop);
            if (stopRequested(stop)) {
                stopped = true;
                break;
            }
            categorySize += item.size;
            item.categorySize = categorySize;
            callback(context, kEnumItunesUserDataState_Enum_Item, &item);
        }
        if (stopped) break;
    }

    // iOS backups: iTunes' own, and for a deep scan those of other programs.
    std::vector<Backup> backups;
    if (!stopped) {
        tree.walk(
            userData / kBackupFolder,
            [&backups](const WalkEntry& entry) {
                if (entry.kind == WalkEntry::Kind::Folder)
                    backups.push_back(readBackup(Folder::duplicateOf(entry.folderFd), entry.path));
                return false;
            },
            [&stopped, stop] {
                if (stopRequested(stop)) stopped = true;
                return stopped;
            });
        if (deep && !stopped) {
            findOtherBackups(tree, skip, &backups, &m_scanCount, stop);
            stopped = stopRequested(stop);
        }
    }
    if (!stopped) {
        std::int64_t backupsSize = 0;
        for (const Backup& backup : backups)
            if (backup.valid) backupsSize += backup.size;
        int id = 0;
        for (const Backup& backup : backups) {
            ST_ITUNES_USERDATA_ITEM item;
            item.type = kItunesUserDataType_iOSBackup;
            item.subType = kItunesUserDataSubType_iOSBackup;
            item.size = backupsSize;
            item.categorySize = backupsSize;
            item.pScanCount = &m_scanCount;
            item.stBackupInfo.id = ++id;
            item.stBackupInfo.strName = toWide(backup.deviceName);
            item.stBackupInfo.strTime = toWide(backup.time);
            item.stBackupInfo.dirSize = backup.size;
            item.stBackupInfo.isVaild = backup.valid ? 1 : 0;
            m_backupFolders[id] = backup.folder;
            callback(context, kEnumItunesUserDataState_Enum_Item, &item);
        }
        setScanCount(std::max(total, 1), std::max(total, 1));
    }
    callback(context, kEnumItunesUserDataState_Enum_End, &end);
}

void ItunesUserDataMgr::clean(const fs::path& root, ItunesEngineCallback callback, void* context,
                              const std::vector<int>& subTypes, const std::vector<int>& backupIds, const bool* stop) {
    const Tree tree(root);
    // What to delete: everything inside the chosen subtype folders (the folders
    // stay), and the chosen backup folders with their contents. A folder that is
    // a link, or has one on the way, is not looked into; one that is a mount, or
    // lies on one, is left alone and reported.
    std::vector<fs::path> contents;
    std::vector<fs::path> backups;
    if (tree.valid()) {
        const std::set<int> chosen(subTypes.begin(), subTypes.end());
        for (const SubTypeFolder& sub : subTypeFolders()) {
            const fs::path folder = tree.userData() / sub.folder;
            // A mount is chosen too: the deletion leaves it and reports it.
            Tree::Opened how;
            tree.openDir(folder, &how);
            if (chosen.count(sub.subType) && (how == Tree::Opened::Folder || how == Tree::Opened::OtherFileSystem))
                contents.push_back(folder);
        }
        for (int id : std::set<int>(backupIds.begin(), backupIds.end())) {
            const auto found = m_backupFolders.find(id);
            if (found != m_backupFolders.end() && tree.isSafe(found->second)) backups.push_back(found->second);
        }
    }

    ST_DELETE_ITUNES_USERDATA_RESULT progress;
    for (const fs::path& folder : contents) progress.llTotalSize += tree.sizeBelow(folder);
    for (const fs::path& folder : backups) progress.llTotalSize += tree.sizeBelow(folder);

    // Deleted relative to folders opened from the root (never by a path looked
    // at again), entries in use left and listed.
    std::vector<fs::path> occupied;
    bool stopped = false;
    RemovalHooks hooks;
    hooks.stopped = [&stopped, stop] {
        if (stopRequested(stop)) stopped = true;
        return stopped;
    };
    hooks.deleted = [&progress, callback, context](const fs::path&, std::int64_t size) {
        progress.llDoneSize += size;
        // A file that grew, or came, since the sizing: the bytes in all are at
        // least those done, so the progress never passes the whole.
        progress.llTotalSize = std::max(progress.llTotalSize, progress.llDoneSize);
        callback(context, kDeleteItunesUserDataState_Deleting, &progress);
    };
    for (const fs::path& folder : contents)
        if (!hooks.stopped()) tree.removeContent(folder, &occupied, hooks);
    for (const fs::path& folder : backups)
        if (!hooks.stopped()) tree.removeTree(folder, &occupied, hooks);

    ST_DELETE_ITUNES_USERDATA_RESULT final;
    final.llDoneSize = progress.llDoneSize;
    final.llTotalSize = progress.llTotalSize;
    final.bSucess = tree.valid() && !stopped && occupied.empty() ? 1 : 0;
    for (const fs::path& path : occupied) final.vecOccupiedFile.push_back(toWide(path));
    callback(context, kDeleteItunesUserDataState_DeleteComplete, &final);
}

bool ItunesUserDataMgr::ScaniTunesUserData(ItunesEngineCallback callback, void* context, bool deepScan, bool* stop) {
    const fs::path root = rootFromEnvironment();
    auto fillScanned = [this](ST_ITUNES_USERDATA_ITEM& item, const QJsonObject& fields) {
        fillItem(item, fields);
        const QJsonObject count = fields.value(QStringLiteral("scanCount")).toObject();
        if (!count.isEmpty()) setScanCount(jsonInt(count, "current"), jsonInt(count, "total"));
        item.pScanCount = &m_scanCount;
    };
    return startOperation<ST_ITUNES_USERDATA_ITEM>(
        m_worker, m_calls, "ScaniTunesUserData",
        logCallbackArgs(callback, context) + " deepScan=" + logBool(deepScan) + " stop=" + logPointer(stop), callback,
        context, stop, true, fillScanned,
        [this, root, callback, context, deepScan, stop] { scan(root, callback, context, deepScan, stop); });
}

bool ItunesUserDataMgr::CleaniTuensUserData(ItunesEngineCallback callback, void* context, std::vector<int>* subTypes,
                                            std::vector<int>* backupIds, bool* stop) {
    // The request's lists belong to the caller: copied before this call returns.
    const std::vector<int> chosenSubTypes = subTypes ? *subTypes : std::vector<int>();
    const std::vector<int> chosenBackups = backupIds ? *backupIds : std::vector<int>();
    const fs::path root = rootFromEnvironment();
    return startOperation<ST_DELETE_ITUNES_USERDATA_RESULT>(
        m_worker, m_calls, "CleaniTuensUserData",
        logCallbackArgs(callback, context) + " subTypes=" + logList(subTypes) + " backupIds=" + logList(backupIds) +
            " stop=" + logPointer(stop),
        callback, context, stop, true, fillDelete,
        [this, root, callback, context, chosenSubTypes, chosenBackups, stop] {
            clean(root, callback, context, chosenSubTypes, chosenBackups, stop);
        });
}

}  // namespace sorvel
