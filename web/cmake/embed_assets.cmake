# Script mode: writes the C++ table of the front-end's files.
#   cmake -DROOT=<web-ui> -DFILES=<rel;rel;...> [-DGENERATED=<rel=path;...>] -DOUT=<file.cpp> -P embed_assets.cmake
# GENERATED names files the build made (outside ROOT) under the name they are served by.
# The bytes are pulled in by the assembler (.incbin), so the table costs no
# hex conversion; the build id is the first 16 hex digits of a SHA-256 over
# every name and every file's own SHA-256, so any change of the bundle gives a
# new id.
foreach(rel IN LISTS FILES)
  set("path_of_${rel}" "${ROOT}/${rel}")
endforeach()
foreach(pair IN LISTS GENERATED)
  string(FIND "${pair}" "=" eq)
  string(SUBSTRING "${pair}" 0 ${eq} rel)
  math(EXPR from "${eq} + 1")
  string(SUBSTRING "${pair}" ${from} -1 "path_of_${rel}")
  list(APPEND FILES "${rel}")
endforeach()
list(SORT FILES)
set(digest_input "")
set(blobs "")
set(rows "")
set(index 0)
foreach(rel IN LISTS FILES)
  set(path "${path_of_${rel}}")
  if(NOT EXISTS "${path}")
    continue()
  endif()
  file(SHA256 "${path}" file_hash)
  string(APPEND digest_input "${rel}\n${file_hash}\n")
  string(REPLACE "\\" "\\\\" asm_path "${path}")
  string(REPLACE "\"" "\\\"" asm_path "${asm_path}")
  string(REPLACE "\\" "\\\\" c_name "${rel}")
  string(REPLACE "\"" "\\\"" c_name "${c_name}")
  string(APPEND blobs
    "__asm__(\".pushsection .rodata\\n.balign 16\\n.hidden corvane_ui_blob_${index}\\n"
    ".global corvane_ui_blob_${index}\\ncorvane_ui_blob_${index}:\\n"
    ".incbin \\\"${asm_path}\\\"\\n.hidden corvane_ui_blob_${index}_end\\n"
    ".global corvane_ui_blob_${index}_end\\ncorvane_ui_blob_${index}_end:\\n.byte 0\\n.popsection\\n\");\n"
    "extern \"C\" const unsigned char corvane_ui_blob_${index}[];\n"
    "extern \"C\" const unsigned char corvane_ui_blob_${index}_end[];\n")
  string(APPEND rows
    "    {\"${c_name}\", corvane_ui_blob_${index}, corvane_ui_blob_${index}_end},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(SHA256 build_hash "${digest_input}")
string(SUBSTRING "${build_hash}" 0 16 build_id)

set(text "// Generated from web-ui/ by web/cmake/embed_assets.cmake; do not edit.
#include <cstddef>
#include <span>

#include \"corvane/web/ui_assets.hpp\"

${blobs}
namespace corvane::web {
namespace {
struct Blob {
    const char* name;
    const unsigned char* begin;
    const unsigned char* end;
};
const Blob kBlobs[] = {
${rows}    {nullptr, nullptr, nullptr},
};
}  // namespace

std::string_view ui_build() { return \"${build_id}\"; }

const std::vector<UiAsset>& ui_assets() {
    static const std::vector<UiAsset> table = [] {
        std::vector<UiAsset> out;
        for (const Blob* b = kBlobs; b->name; ++b)
            out.push_back({b->name, std::span<const unsigned char>(b->begin, b->end)});
        return out;
    }();
    return table;
}

}  // namespace corvane::web
")
set(tmp "${OUT}.tmp")
file(WRITE "${tmp}" "${text}")
file(COPY_FILE "${tmp}" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${tmp}")
