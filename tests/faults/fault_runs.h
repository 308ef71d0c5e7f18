// The environment that runs a program under the fault layer on a folder.
#pragma once

#include <filesystem>
#include <string>

#include "fakes/run_program.h"
#include "faults/fault_layer.h"

// Counting only: the number of calls goes to the count file.
inline TEnvironment CountingEnvironment(const std::filesystem::path& folder,
                                        const std::filesystem::path& countFile) {
  return {{"LD_PRELOAD", VLM_FAULT_LIBRARY},
          {kFaultFolderVariable, folder.string()},
          {kFaultCountVariable, countFile.string()}};
}

// The call numbered at (from 1) crashes ("crash") or fails ("eio", "enospc").
inline TEnvironment FaultingEnvironment(const std::filesystem::path& folder, long at,
                                        const std::string& kind) {
  return {{"LD_PRELOAD", VLM_FAULT_LIBRARY},
          {kFaultFolderVariable, folder.string()},
          {kFaultAtVariable, std::to_string(at)},
          {kFaultKindVariable, kind}};
}
