#include "platform/devices/CardLock.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/files/DebugLog.h"
#include "platform/files/FileIdentity.h"

namespace kd::platform {

namespace {

// Which card a drive is: the disk the process provides, or the device or image file behind the
// path (by any name).
struct CardKey {
    const void* provided = nullptr;
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator<(const CardKey& o) const {
        return std::tie(provided, device, inode) < std::tie(o.provided, o.device, o.inode);
    }
};

}  // namespace

struct CardLock::Card {
    CardKey key;
    std::unique_ptr<BlockDevice> handle;  // holds the process's flock
    int readers = 0;
    bool writer = false;
};

namespace {

struct Registry {
    std::mutex mutex;
    std::map<CardKey, std::shared_ptr<CardLock::Card>> cards;
};

// Never destroyed: a hold released by a static's destructor at exit still finds it.
Registry& Cards() {
    static Registry* registry = new Registry;
    return *registry;
}

// A card without holds lets its handle (and with it the lock) go. Registry mutex held.
void ForgetIfUnheld(Registry& registry, CardLock::Card& card) {
    if (card.readers > 0 || card.writer) return;
    if (card.handle) card.handle->Unlock();
    card.handle.reset();
    const auto it = registry.cards.find(card.key);
    if (it != registry.cards.end() && it->second.get() == &card) registry.cards.erase(it);
}

// The shared lock for the readers that remain (flock drops it when a change to exclusive is
// refused, and an exclusive lock goes back to shared so); it cannot be refused while no other
// program holds the card exclusive, which none can while this process holds it.
void KeepReadersLock(CardLock::Card& card) {
    if (card.readers > 0 && !card.handle->LockShared())
        DebugOutput("CardLock - the readers' shared lock not taken again (error %d)\n", card.handle->LastError());
}

}  // namespace

std::unique_ptr<CardLock> CardLock::Take(const ResolvedDrive& drive, CardLockMode mode, int* error) {
    int dummy = 0;
    if (!error) error = &dummy;
    CardKey key;
    if (drive.m_provided) {
        key.provided = drive.m_provided.get();
    } else {
        const std::optional<FileIdentity> id = FileIdentity::Of(drive.m_path);
        if (!id) {
            *error = ENOENT;
            return nullptr;
        }
        key.device = id->device;
        key.inode = id->inode;
    }
    Registry& registry = Cards();
    std::lock_guard<std::mutex> lock(registry.mutex);
    std::shared_ptr<Card>& slot = registry.cards[key];
    if (!slot) {
        slot = std::make_shared<Card>();
        slot->key = key;
    }
    const std::shared_ptr<Card> card = slot;
    if (!card->handle) {
        int openError = 0;
        card->handle = drive.Open(DeviceAccess::kRead, false, &openError);
        if (!card->handle) {
            ForgetIfUnheld(registry, *card);
            *error = openError ? openError : ENODEV;
            return nullptr;
        }
    }
    if (mode == CardLockMode::kShared) {
        // Readers join the lock the process holds already, shared or its own writer's.
        if (card->readers == 0 && !card->writer && !card->handle->LockShared()) {
            *error = card->handle->LastError();
            ForgetIfUnheld(registry, *card);
            return nullptr;
        }
        ++card->readers;
    } else {
        if (card->writer) {
            *error = EWOULDBLOCK;
            return nullptr;
        }
        if (!card->handle->LockExclusive()) {
            *error = card->handle->LastError();
            KeepReadersLock(*card);
            ForgetIfUnheld(registry, *card);
            return nullptr;
        }
        card->writer = true;
    }
    *error = 0;
    return std::unique_ptr<CardLock>(new CardLock(card, mode));
}

CardLock::~CardLock() {
    Registry& registry = Cards();
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (m_mode == CardLockMode::kShared) {
        --m_card->readers;
    } else {
        m_card->writer = false;
        KeepReadersLock(*m_card);
    }
    ForgetIfUnheld(registry, *m_card);
}

}  // namespace kd::platform
