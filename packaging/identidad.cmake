# Names shared by the host program and the packages.
# Reverse-DNS identity of the application: desktop entry, AppStream component,
# icon name and macOS bundle identifier.
set(CORVANA_APP_ID "org.corvanaruviroda.CorvanaRuviroda")
# Private folder of the application library below the installation prefix.
set(CORVANA_LIBDIR "lib/corvana-ruviroda")
# Date of the release named by the project version (AppStream release notes);
# change it together with the version.
set(CORVANA_FECHA "2026-12-16")
# Licence of the program's own code (SPDX); its text is packaging/licencia.txt.
set(CORVANA_LICENCIA "LicenseRef-proprietary")
# Who answers for the packages.
set(CORVANA_MANTENEDOR "Corvana Ruviroda <soporte@corvana-ruviroda.example>")
