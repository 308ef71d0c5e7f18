// Builds small catalogues from node text for the catalogue tests.
#pragma once

#include <memory>
#include <string>

#include "catalogue/vm_data.h"

// A catalogue whose "songs" node holds the given song elements.
inline std::unique_ptr<TVmData> CatalogueOf(const std::string& songs) {
  auto catalogue = std::make_unique<TVmData>("vm");
  EXPECT_TRUE(catalogue->LoadFromText("<vm><songs>" + songs + "</songs></vm>").Ok());
  return catalogue;
}

// One song element: the tag and its children as node text.
inline std::string SongText(const std::string& tag, const std::string& children) {
  return "<" + tag + ">" + children + "</" + tag + ">";
}

// A recording element of a song's "mm".
inline std::string RecordingText(const std::string& tag, const std::string& url,
                                 const std::string& singer = std::string()) {
  return "<" + tag + "><u>" + url + "</u>" + (singer.empty() ? "" : "<g>" + singer + "</g>") +
         "</" + tag + ">";
}
