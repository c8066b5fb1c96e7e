# Names shared by the host program and the packages.
# Reverse-DNS identity of the application: desktop entry, AppStream component,
# icon name and macOS bundle identifier.
set(CORVANA_APP_ID "org.corvanaruviroda.CorvanaRuviroda")
# Private folder of the application library below the installation prefix; in the
# multiarch folder where there is one, as Debian keeps architecture-dependent files
# (and outside ldconfig's folders, so the package needs no maintainer scripts).
if(CMAKE_LIBRARY_ARCHITECTURE)
    set(CORVANA_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}/corvana-ruviroda")
else()
    set(CORVANA_LIBDIR "lib/corvana-ruviroda")
endif()
# Date of the release named by the project version (AppStream release notes);
# change it together with the version.
set(CORVANA_FECHA "2026-12-16")
# Licence of the program's own code (SPDX); its text is packaging/licencia.txt.
set(CORVANA_LICENCIA "LicenseRef-proprietary")
# Who answers for the packages.
set(CORVANA_MANTENEDOR "Corvana Ruviroda <soporte@corvana-ruviroda.example>")
