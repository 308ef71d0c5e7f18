# The core's layers from the bottom up: the one statement of their order. Each item is a rank;
# the folders of one rank are joined by "+" and are siblings that know nothing of each other.
# src/CMakeLists.txt adds the folders in this order and links each layer's library (vlm_FOLDER)
# to the libraries of the rank right below it; the include check in tests/house reads the same
# list. The server client (updates) sits below playback, whose download queue fetches through it.
set(VLM_LAYERS platform util nodestore system catalogue find updates playback+playlists controller)
