# Writes OUTPUT, a C++ source holding every message catalogue file of
# SOURCE_DIR (one "<locale>.messages" per language) as bytes, so that a new
# language is a new file and nothing else.
file(GLOB files "${SOURCE_DIR}/*.messages")
list(SORT files)
set(body "")
set(table "")
set(n 0)
foreach(f ${files})
  get_filename_component(locale "${f}" NAME_WE)
  file(READ "${f}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND body "constexpr char k${n}[] = {${bytes}'\\0'};\n")
  string(APPEND table "      {\"${locale}\", std::string_view(k${n}, sizeof k${n} - 1)},\n")
  math(EXPR n "${n} + 1")
endforeach()
set(text "// Generated from ${SOURCE_DIR}/*.messages: do not edit.\n#include \"app/message_catalogues.h\"\n\nnamespace gitclient {\nnamespace {\n${body}}  // namespace\n\nconst std::vector<MessageCatalogueFile>& message_catalogue_files() {\n  static const std::vector<MessageCatalogueFile> files{\n${table}  };\n  return files;\n}\n\n}  // namespace gitclient\n")
file(WRITE "${OUTPUT}" "${text}")
