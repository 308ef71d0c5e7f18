# Compiles every file of a folder into the program file. Each file becomes a byte array in one
# generated source, listed under its resource name: the file name upper-cased, with "." as "_".
# Pages (.html, .htm) first get their @VLM_...@ build settings filled in, escaped for HTML.

function(vlm_embed_resources target folder)
  file(GLOB candidates CONFIGURE_DEPENDS "${folder}/*")
  list(SORT candidates)
  set(pages_dir "${VLM_GENERATED_DIR}/resources")
  set(names "")
  set(files "")
  foreach(file IN LISTS candidates)
    if(IS_DIRECTORY "${file}")
      continue()
    endif()
    get_filename_component(file_name "${file}" NAME)
    string(TOUPPER "${file_name}" name)
    string(REPLACE "." "_" name "${name}")
    # Pages look resources up by a name that can only hold these characters.
    if(NOT name MATCHES "^[A-Z0-9_]+$")
      message(FATAL_ERROR "Resource \"${file_name}\": a name may hold only letters, digits, \"_\" and \".\"")
    endif()
    if(name IN_LIST names)
      message(FATAL_ERROR "Resource \"${file_name}\": another file has the resource name ${name}")
    endif()
    if(file_name MATCHES "\\.[Hh][Tt][Mm][Ll]?$")
      file(READ "${file}" text)
      string(REGEX MATCHALL "@VLM_[A-Z0-9_]+@" placeholders "${text}")
      list(REMOVE_DUPLICATES placeholders)
      foreach(placeholder IN LISTS placeholders)
        string(REPLACE "@" "" setting "${placeholder}")
        if(NOT DEFINED ${setting})
          message(FATAL_ERROR "Resource \"${file_name}\" names the unknown build setting ${setting}")
        endif()
        set(value "${${setting}}")
        string(REPLACE "&" "&amp;" value "${value}")
        string(REPLACE "<" "&lt;" value "${value}")
        string(REPLACE ">" "&gt;" value "${value}")
        string(REPLACE "\"" "&quot;" value "${value}")
        # A function-scope variable of the same name hides the cache value from configure_file.
        set(${setting} "${value}")
      endforeach()
      configure_file("${file}" "${pages_dir}/${file_name}" @ONLY)
      set(file "${pages_dir}/${file_name}")
    endif()
    list(APPEND names "${name}")
    list(APPEND files "${file}")
  endforeach()

  # Rewritten only when it changes, so an unchanged folder does not rebuild the table.
  set(manifest "${VLM_GENERATED_DIR}/resource_manifest.cmake")
  file(WRITE "${manifest}.new" "set(VLM_RESOURCE_NAMES [==[${names}]==])\nset(VLM_RESOURCE_FILES [==[${files}]==])\n")
  configure_file("${manifest}.new" "${manifest}" COPYONLY)

  set(script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/GenerateResourceTable.cmake")
  set(output "${VLM_GENERATED_DIR}/resource_table.cpp")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" "-DMANIFEST=${manifest}" "-DOUTPUT=${output}" -P "${script}"
    DEPENDS ${files} "${manifest}" "${script}"
    COMMENT "Embedding resources"
    VERBATIM)
  target_sources(${target} PRIVATE "${output}")
endfunction()
