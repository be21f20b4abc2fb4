#include "app/EngineCallbackScope.h"

#include <algorithm>
#include <deque>

namespace {

// The lock and the records below are made on first use and never destroyed,
// not even when the process ends: the engine's threads live for the process
// and keep reading the stop flags and calling back while the main thread runs
// the destructors of static objects at exit. A static object would be freed
// under them there.

// One lock over every context record: engine callbacks hold it while they work
// on a window, the window's destructor takes it to detach itself. Recursive,
// because an engine may call back on the thread that is already inside a
// callback.
std::recursive_mutex& contextLock() {
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

// The records themselves. A deque keeps every record at its address; records
// are never removed, so a late callback always finds readable memory.
std::deque<SEngineContext>& contexts() {
    static auto* records = new std::deque<SEngineContext>;
    return *records;
}

bool isOurs(const void* context) {
    const auto& records = contexts();
    return std::any_of(records.begin(), records.end(),
                       [context](const SEngineContext& record) { return &record == context; });
}

}  // namespace

CEngineCallbackScope::CEngineCallbackScope(void* context) : m_lock(contextLock()) {
    if (context && isOurs(context)) m_pWindow = static_cast<SEngineContext*>(context)->pWindow;
}

CEngineCallbackScope::~CEngineCallbackScope() = default;

SEngineContext* CEngineCallbackScope::Register(FixiTunes* window) {
    std::lock_guard<std::recursive_mutex> guard(contextLock());
    contexts().emplace_back();
    SEngineContext* record = &contexts().back();
    record->pWindow = window;
    return record;
}

void CEngineCallbackScope::Unregister(SEngineContext* context) {
    if (!context) return;
    // Waits for callbacks that are working on the window right now.
    std::lock_guard<std::recursive_mutex> guard(contextLock());
    // Operations still running see their stop flag and end.
    __atomic_store_n(&context->bStopUninstall, true, __ATOMIC_RELEASE);
    __atomic_store_n(&context->bStopScan, true, __ATOMIC_RELEASE);
    __atomic_store_n(&context->bStopClean, true, __ATOMIC_RELEASE);
    context->pWindow = nullptr;
}
