// A controller on a data folder of its own, with fake platform services and a recorder of the
// notifications it sends.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controller/vm_admin.h"
#include "fakes/admin_options.h"
#include "fakes/fake_platform.h"
#include "fakes/temp_folder.h"

struct TNotification {
  TAdminEvent Code;
  std::string Text;
  std::int64_t Kind;
  std::int64_t Value;
};

class ControllerTest : public ::testing::Test {
 protected:
  ControllerTest();
  ~ControllerTest() override;

  std::filesystem::path DataFile(const std::string& name) const;
  // Writes node text as a data file (plain text is read as well as compressed).
  void WriteDataFile(const std::string& name, const std::string& text) const;
  // Writes a catalogue of songs 1, 2, 3 and 40.
  void WriteCatalogue() const;
  // Constructs the controller and records its notifications.
  TVmAdmin& Start();
  // Destroys the controller (its exit saves run).
  void Stop() { m_admin.reset(); }
  TVmSong* Song(int number);
  std::vector<TAdminEvent> Codes() const;

  TPlatformGuard Fakes;
  TTempFolder Folder;
  // What Start hands the controller; a test may change it before.
  TAdminOptions Options = FakeAdminOptions(Folder.Path(), Fakes);
  std::vector<TNotification> Notifications;

 private:
  std::unique_ptr<TVmAdmin> m_admin;
};
