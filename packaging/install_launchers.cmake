# Run at install time (see CMakeLists.txt): writes the desktop entry and the script
# of its "Open the example database" action with the paths of this installation.
# Given: source_dir, bindir, libexecdir, datadir (relative to the prefix).
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(VORLANTE_PROGRAM "${CMAKE_INSTALL_PREFIX}/${bindir}/vorlante")
set(VORLANTE_EXAMPLES_DIR "${CMAKE_INSTALL_PREFIX}/${datadir}/vorlante/examples")
set(VORLANTE_EXAMPLE_COMMAND "${CMAKE_INSTALL_PREFIX}/${libexecdir}/vorlante/vorlante-example")

set(script "${root}/${libexecdir}/vorlante/vorlante-example")
message(STATUS "Installing: ${script}")
configure_file("${source_dir}/vorlante-example.in" "${script}" @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(entry "${root}/${datadir}/applications/io.github.vorlante.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${source_dir}/io.github.vorlante.desktop.in" "${entry}" @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
