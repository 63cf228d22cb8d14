#pragma once
// The engine's notifications to the main window (sent through the controller's notify sink)
// and the messages the map and G-sensor windows send to the main window. Where the sender
// points at a record, the notification carries a copy of it (platform/system/NotifySink.h):
//   WM_GPS_POSITION   _GpsValEntry (FrameDesc.h)
//   WM_GSENSOR_HEADER GSensorHeader (GSensorValEntry.h), then
//   WM_GSENSOR_DATA   GSENSOR_VALENTRY[] (byte size in the header just before)
//   WM_PLAY_TICK      the user-data record's bytes
// Every other notification carries its value.
#include <cstdint>

namespace kd {

constexpr uint32_t WM_PLAY_LIST_END = 8024;   // 0: the last group has ended, or the list was re-seated
constexpr uint32_t WM_JOB_FINISHED = 8025;    // 0
constexpr uint32_t WM_JOB_PROGRESS = 8026;    // 0 (the repair job sends it and waits)
constexpr uint32_t WM_PLAY_NEXT = 8027;       // the group list index now playing
constexpr uint32_t WM_PLAY_PAUSE = 8028;      // handled by the main window, never sent
constexpr uint32_t WM_UI_ENABLE = 8029;       // handled by the main window, never sent
constexpr uint32_t WM_UI_DISABLE = 8030;      // handled by the main window, never sent
constexpr uint32_t WM_GPS_POSITION = 8031;    // record: the rendered frame's GPS sample
constexpr uint32_t WM_JOB_ERROR = 8032;       // kJobFailed, after the cause where one is known (below)
constexpr uint32_t WM_REPAIR_DONE = 8033;     // 0, just before WM_JOB_FINISHED of a repair
constexpr uint32_t WM_MAP_UPDATE = 8034;      // handled by the main window, never sent
constexpr uint32_t WM_GSENSOR_DATA = 8035;    // records: the clip's G-sensor samples
constexpr uint32_t WM_GSENSOR_HEADER = 8036;  // record: byte size of the samples and the gains
constexpr uint32_t WM_GSENSOR_CURSOR = 8037;  // the frame's index in its clip
constexpr uint32_t WM_SLIDER_RANGE = 8038;    // the clip's total frames
constexpr uint32_t WM_SLIDER_REDRAW = 8039;   // 0, right after WM_SLIDER_RANGE
constexpr uint32_t WM_GSENSOR_CLOSED = 8040;  // from the G-sensor window: it has closed itself
constexpr uint32_t WM_MAP_CLOSED = 8041;      // from the map window: it has closed itself
constexpr uint32_t WM_DOCK_TOGGLE = 8042;     // from the map (165) or G-sensor (183) window
constexpr uint32_t WM_CARD_REMOVED = 8043;    // 0: the card-presence poll lost the card
constexpr uint32_t WM_SHOW_MAP = 8044;        // 0: a save job starts
constexpr uint32_t WM_PLAY_TICK = 8045;       // record: a user-data record whose time has come
// A snapshot file could not be written (the name refused, the folder not writable, the disk
// full, the picture not re-encoded); value: the request of that file (1 the one channel shown,
// 2 channel 0's "-ch2" file, 3 channel 1's "-ch1" file). Posted once per snapshot command, for
// its first file that failed, whether that file was written at once or with a later frame; the
// window shows string 305 for it.
constexpr uint32_t WM_SNAPSHOT_ERROR = 8046;

// WM_JOB_ERROR values. A job that fails, or cannot start, ends with kJobFailed; where the window
// has a message of its own for the cause, a value naming it is posted just before.
constexpr int64_t kJobFailed = -9;
constexpr int64_t kJobDiskFull = -11;       // a save's write failed: string 353 (disk capacity)
constexpr int64_t kJobOutputFailed = -13;   // a save or KML output was refused or not made: 305
constexpr int64_t kJobCardDataLost = -14;   // a save or KML export could not read all of the card: 302
constexpr int64_t kJobPartlyDeleted = -15;  // a delete wiped some parts of a recording, not all: 361
constexpr int64_t kJobCardBusy = -20;       // a card job refused at its start: another holds the card: 358
constexpr int64_t kJobCardReadOnly = -21;  // a job that changes the card refused at its start: it may only be read: 359

constexpr uint32_t kFirstEngineMessage = WM_PLAY_LIST_END;
constexpr uint32_t kLastEngineMessage = WM_SNAPSHOT_ERROR;

}  // namespace kd
