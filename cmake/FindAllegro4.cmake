# Finds Allegro 4 (Debian: liballegro4-dev) and defines the imported target
# Allegro4::Allegro4. Used by the build and, installed beside the package
# configuration, by consumers of the static library.
#   Allegro4_FOUND, ALLEGRO4_INCLUDE_DIR, ALLEGRO4_LIBRARY
find_path(ALLEGRO4_INCLUDE_DIR allegro.h)
find_library(ALLEGRO4_LIBRARY NAMES alleg alleg44 allegro)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Allegro4 REQUIRED_VARS ALLEGRO4_LIBRARY ALLEGRO4_INCLUDE_DIR)
if(Allegro4_FOUND AND NOT TARGET Allegro4::Allegro4)
  add_library(Allegro4::Allegro4 UNKNOWN IMPORTED)
  set_target_properties(Allegro4::Allegro4 PROPERTIES
    IMPORTED_LOCATION "${ALLEGRO4_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${ALLEGRO4_INCLUDE_DIR}")
endif()
mark_as_advanced(ALLEGRO4_INCLUDE_DIR ALLEGRO4_LIBRARY)
