// The fault layer's settings, shared by the preloaded library and the tests that drive it. The
// library counts the file calls that touch the folder VLM_FAULT_DIR names (opens of any file in
// it or of the folder itself, writes, syncs, truncations and closes of what was opened so, and
// renames, links and deletions of names in it). At call VLM_FAULT_AT (from 1) it does what
// VLM_FAULT_KIND says:
//   crash   every file written since its last sync is cut back to its content at that sync
//           (or at its first open, when it was never synced) and the process ends at once with
//           kFaultCrashStatus; renames, links and deletions already done stay done.
//   eio     the call fails with EIO without doing anything (a close still closes).
//   enospc  the same with ENOSPC.
// VLM_FAULT_COUNT names a file that holds the number of calls counted so far; VLM_FAULT_TRACE
// names a file that gets one line per call ("N call path"). The library takes its variables and
// itself out of the environment at the start, so programs that the process starts run plainly.
#pragma once

constexpr const char* kFaultFolderVariable = "VLM_FAULT_DIR";
constexpr const char* kFaultAtVariable = "VLM_FAULT_AT";
constexpr const char* kFaultKindVariable = "VLM_FAULT_KIND";
constexpr const char* kFaultCountVariable = "VLM_FAULT_COUNT";
constexpr const char* kFaultTraceVariable = "VLM_FAULT_TRACE";
// The exit status of a process that the layer ended at its fault point.
constexpr int kFaultCrashStatus = 86;
