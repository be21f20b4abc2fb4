// Broken engine libraries for the gateway's load checks: built several times,
// each lacking something the program needs.
#include "SorvelInterface.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Managers that answer as if they worked, for the engines that make only one
// of the two: a program that used such a half engine anyway would show it.
class FakeFixMgr final : public IFixItunesMgr {
public:
    void Reserved() override {}
    std::wstring GetiTunesVersion() override { return L"12.10.11.2"; }
    int GetiTunesVersionBit() override { return 1; }
    int OpeniTunes() override { return 1; }
    bool CheckiTunes(ItunesEngineCallback, void*, int) override { return true; }
    bool RepairiTunes(std::wstring, ItunesEngineCallback, void*) override { return true; }
    bool RepairiTunesDamageComponent(ItunesEngineCallback, void*) override { return true; }
    bool OneKeyUninstall(ItunesEngineCallback, void*, bool, bool*) override { return true; }
    bool OneKeyInstall(std::wstring, ItunesEngineCallback, void*) override { return true; }
};

class FakeUserDataMgr final : public IItunesUserDataMgr {
public:
    bool ScaniTunesUserData(ItunesEngineCallback, void*, bool, bool*) override { return true; }
    bool CleaniTuensUserData(ItunesEngineCallback, void*, std::vector<int>*, std::vector<int>*, bool*) override {
        return true;
    }
};

}  // namespace

#if defined(FAKE_NULL_MANAGERS)
FAKE_EXPORT IFixItunesMgr* CreateFixItuensMgr() { return nullptr; }
FAKE_EXPORT IItunesUserDataMgr* CreateItunesUserDataMgr() { return nullptr; }
#elif defined(FAKE_NO_FIX_FACTORY)
// Spelled as a careful reader might "correct" it: not what the program resolves.
FAKE_EXPORT IFixItunesMgr* CreateFixItunesMgr() { return nullptr; }
FAKE_EXPORT IItunesUserDataMgr* CreateItunesUserDataMgr() { return nullptr; }
#elif defined(FAKE_NO_USERDATA_FACTORY)
FAKE_EXPORT IFixItunesMgr* CreateFixItuensMgr() { return nullptr; }
#elif defined(FAKE_NO_USERDATA_MANAGER)
// Makes its repair manager, but its user-data factory returns nothing.
FAKE_EXPORT IFixItunesMgr* CreateFixItuensMgr() {
    static FakeFixMgr manager;
    return &manager;
}
FAKE_EXPORT IItunesUserDataMgr* CreateItunesUserDataMgr() { return nullptr; }
#elif defined(FAKE_NO_FIX_MANAGER)
// Makes its user-data manager, but its repair factory returns nothing.
FAKE_EXPORT IFixItunesMgr* CreateFixItuensMgr() { return nullptr; }
FAKE_EXPORT IItunesUserDataMgr* CreateItunesUserDataMgr() {
    static FakeUserDataMgr manager;
    return &manager;
}
#endif
