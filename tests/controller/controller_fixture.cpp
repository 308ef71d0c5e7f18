/*
 * Gives each test a data folder, a controller started on demand and a log of its notifications.
 * Data files must be written before Start, which builds the controller from Options; Song needs a
 * started controller.
 */
#include "controller/controller_fixture.h"

#include <fstream>

#include "catalogue/vm_data.h"
#include "catalogue/vm_song.h"
#include "util/files.h"

ControllerTest::ControllerTest() {
  ForceFolders(Options.DataFolder);
}

ControllerTest::~ControllerTest() {
  m_admin.reset();
}

std::filesystem::path ControllerTest::DataFile(const std::string& name) const {
  return Options.DataFolder / name;
}

// Binary mode keeps the CR and LF pairs of the node text as given.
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
  // The new controller is built before an old one is destroyed, so a test that needs the old one's
  // exit saves calls Stop first.
  m_admin = std::make_unique<TVmAdmin>(Options);
  // Subscribed after construction: what the constructor announces is not recorded.
  m_admin->Observers().Subscribe(m_recorder);
  return *m_admin;
}

TVmSong* ControllerTest::Song(int number) {
  return m_admin->Catalogue().FindSongByNumber(number);
}

std::vector<TSeen> ControllerTest::Codes() const {
  std::vector<TSeen> codes;
  for (const TNotification& n : Notifications) codes.push_back(n.Code);
  return codes;
}
