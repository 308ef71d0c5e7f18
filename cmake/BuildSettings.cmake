# Values the program leaves to the build. Each is a cache variable, written into one
# generated header, build_settings.h.
set(VLM_VERSION "${PROJECT_VERSION}" CACHE STRING "Program version (four dot-separated numbers)")
set(VLM_SERVER_URL "http://127.0.0.1:8719" CACHE STRING
    "Base address of the publisher's production server, without a trailing /")
set(VLM_DEV_SERVER_URL "http://127.0.0.1:8080" CACHE STRING
    "Base address of the local test server that the developer switch selects")
set(VLM_HTTP_CONNECT_TIMEOUT_MS "30000" CACHE STRING
    "Time limit of setting up one HTTP connection, in ms")
set(VLM_HTTP_LOW_SPEED_BYTES "1024" CACHE STRING
    "An HTTP transfer slower than this many bytes a second for the low-speed time fails")
set(VLM_HTTP_LOW_SPEED_SECONDS "30" CACHE STRING
    "How long an HTTP transfer may stay below the low speed, in seconds")
set(VLM_HTTP_MAX_BODY_BYTES "1073741824" CACHE STRING
    "Largest HTTP answer body accepted, in bytes; a larger answer is a failed request")
set(VLM_SUPPORT_EMAIL "support@velmora.example" CACHE STRING "Support e-mail address")
set(VLM_PRODUCT_PAGE "https://velmora.example/player" CACHE STRING "Product web page")
set(VLM_WIKI_HOST "wiki.velmora.example" CACHE STRING "Host name of the song wiki")
set(VLM_SINGER_P "First Singer" CACHE STRING "Display name of the singer code P (and PC)")
set(VLM_SINGER_KD "Second Singer" CACHE STRING "Display name of the singer code KD")
set(VLM_WIKI_NAME "Tunavik" CACHE STRING "Name of the song wiki shown on the about page")
set(VLM_WIKI_URL "https://${VLM_WIKI_HOST}/" CACHE STRING "Main page of the song wiki")
set(VLM_WIKI_PORTAL_URL "https://${VLM_WIKI_HOST}/Velmora_Portal" CACHE STRING
    "Page of the Velmora portal on the song wiki")
set(VLM_AUTHOR_NAME "Author Name" CACHE STRING "Name of the songs' author")
set(VLM_PUBLISHER_NAME "Velmora Publisher" CACHE STRING "Name of the publisher")
set(VLM_PUBLISHER_URL "https://publisher.velmora.example/" CACHE STRING "Web site of the publisher")
set(VLM_APP_ID "example.velmora.Player" CACHE STRING
    "Desktop application id (reverse domain name): the launcher entry's and metainfo's file name")

include("${CMAKE_CURRENT_LIST_DIR}/SigningKey.cmake")

set(VLM_GENERATED_DIR "${PROJECT_BINARY_DIR}/generated")
configure_file("${PROJECT_SOURCE_DIR}/cmake/build_settings.h.in"
               "${VLM_GENERATED_DIR}/build_settings.h" @ONLY)
