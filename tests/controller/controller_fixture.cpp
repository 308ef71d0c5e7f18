#include "controller/controller_fixture.h"

#include <cstdlib>
#include <fstream>

#include "catalogue/vm_data.h"
#include "catalogue/vm_song.h"
#include "system/vlm_system.h"
#include "util/app_utils.h"

ControllerTest::ControllerTest() {
  if (const char* value = std::getenv("PROGRAMDATA")) {
    m_hadProgramData = true;
    m_previousProgramData = value;
  }
  setenv("PROGRAMDATA", Folder.Path().c_str(), 1);
  ForceFolders(DataFolder());
}

ControllerTest::~ControllerTest() {
  m_admin.reset();
  if (m_hadProgramData)
    setenv("PROGRAMDATA", m_previousProgramData.c_str(), 1);
  else
    unsetenv("PROGRAMDATA");
}

std::filesystem::path ControllerTest::DataFile(const std::string& name) const {
  return DataFolder() / name;
}

void ControllerTest::WriteDataFile(const std::string& name, const std::string& text) const {
  std::ofstream(DataFile(name), std::ios::binary) << text;
}

void ControllerTest::WriteCatalogue() const {
  WriteDataFile("vm.db",
                "<vm V=2>\r\n<songs>\r\n"
                "<n0001><r>Prathama gana, first song\r\nline two</r><e>First</e></n0001>\r\n"
                "<n0002><r>Dvitiya gana, second song</r><e>Second</e></n0002>\r\n"
                "<n0003><r>Tritiya gana, third song</r><e>Third</e></n0003>\r\n"
                "<n0040><r>Catvarimsa gana, fortieth</r><e>Fortieth</e></n0040>\r\n"
                "</songs>\r\n</vm>\r\n");
}

TVmAdmin& ControllerTest::Start() {
  m_admin = std::make_unique<TVmAdmin>();
  m_admin->OnNotify = [this](TAdminEvent code, const std::string& text, std::int64_t kind,
                             std::int64_t) {
    Notifications.push_back({code, text, kind});
  };
  return *m_admin;
}

TVmSong* ControllerTest::Song(int number) {
  return m_admin->Catalogue->FindSongByNumber(number);
}

std::vector<TAdminEvent> ControllerTest::Codes() const {
  std::vector<TAdminEvent> codes;
  for (const TNotification& n : Notifications) codes.push_back(n.Code);
  return codes;
}
