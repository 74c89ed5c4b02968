# Generates the adaptor of one interface of an introspection file, calling into parentClass.
# The introspection file stays the one source of truth for names, arguments and annotations.
function(jov_dbus_adaptor sources xml interface include parentClass basename)
  get_filename_component(infile ${xml} ABSOLUTE)
  set(header "${CMAKE_CURRENT_BINARY_DIR}/${basename}.h")
  set(impl "${CMAKE_CURRENT_BINARY_DIR}/${basename}.cpp")
  set(moc "${CMAKE_CURRENT_BINARY_DIR}/${basename}.moc")
  add_custom_command(OUTPUT ${impl} ${header}
    COMMAND Qt6::qdbusxml2cpp -m -a ${basename} -i ${include} -l ${parentClass} ${infile} ${interface}
    DEPENDS ${infile} Qt6::qdbusxml2cpp
    VERBATIM)
  qt6_generate_moc(${header} ${moc})
  set_source_files_properties(${impl} ${header} PROPERTIES SKIP_AUTOMOC TRUE SKIP_AUTOUIC TRUE)
  set_property(SOURCE ${impl} APPEND PROPERTY OBJECT_DEPENDS ${moc})
  list(APPEND ${sources} ${impl} ${header} ${moc})
  set(${sources} ${${sources}} PARENT_SCOPE)
endfunction()
