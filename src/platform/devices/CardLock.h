#pragma once
// The card's lock as this process holds it. Readers of a card (the card open for playback, and
// with it its snapshots, saves and KML exports; the password check) hold it shared, writers (the
// delete, unlock and repair jobs, format, remove format, the settings writers, firmware upload,
// speed test) exclusive. Across processes it is flock(2) on the card's device or image, taken
// without waiting (the rule block-device tools follow too): another program's writer is refused
// while a reader of this one works, and this one's writer while another program reads or writes.
//
// Inside the process one handle per card (its own, opened for reading) holds the lock for all the
// holds on that card: shared while only readers hold it, exclusive while a writer does. So the
// program's own writer is never refused by its own readers (the card open in the player): its
// hold turns the process's shared lock exclusive and back, and only another program's lock can
// refuse that. Two writers of one card are refused in the process as across processes. Each card
// has its own handle and lock: one card's lock never touches another's.
#include <memory>

#include "platform/devices/DriveCatalogue.h"

namespace kd::platform {

enum class CardLockMode { kShared, kExclusive };

class CardLock {
public:
    // A hold on the drive's lock, taken without waiting. Null with *error set: EWOULDBLOCK
    // (IsDeviceBusy) when another program holds the card exclusive, or (for an exclusive hold)
    // holds it at all or this process has a writer on it already; else the errno of opening the
    // drive.
    static std::unique_ptr<CardLock> Take(const ResolvedDrive& drive, CardLockMode mode, int* error);
    // Releases the hold: the lock goes back to shared while readers of this process remain, and
    // to none when no hold remains.
    ~CardLock();
    CardLock(const CardLock&) = delete;
    CardLock& operator=(const CardLock&) = delete;

    CardLockMode Mode() const { return m_mode; }

    struct Card;

private:
    CardLock(std::shared_ptr<Card> card, CardLockMode mode) : m_card(std::move(card)), m_mode(mode) {}

    std::shared_ptr<Card> m_card;
    CardLockMode m_mode;
};

}  // namespace kd::platform
