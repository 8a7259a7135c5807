# Writes a C++ source that carries the logo PNG and the extra trust anchor as byte arrays.
# Arguments: OUT (file to write), LOGO (PNG file), LOCAL_CA (PEM file, or empty for none).
function(bytes_of path out_var)
    file(READ "${path}" hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
    string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    " hex "${hex}")
    set(${out_var} "${hex}" PARENT_SCOPE)
endfunction()

bytes_of("${LOGO}" logo_bytes)
if(LOCAL_CA)
    bytes_of("${LOCAL_CA}" ca_bytes)
else()
    set(ca_bytes "")
endif()
file(WRITE "${OUT}.tmp" "// Generated at build time: files carried inside the program.
#include \"core/embedded_files.h\"

const unsigned char g_logo_png[] = {
    ${logo_bytes}};
const int g_logo_png_size = static_cast<int>(sizeof g_logo_png);

const char g_extra_trust_anchor_pem[] = {
    ${ca_bytes}0};
const int g_extra_trust_anchor_pem_size = static_cast<int>(sizeof g_extra_trust_anchor_pem) - 1;
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
