# Writes the shader text into a C++ source as bytes, so the program carries
# exactly the file's text. Run with -DINPUT=... -DOUTPUT=...
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT} "// Generated from scaling_shader.hlsl at build time.\n"
  "#include \"gpu_renderer/scaling_shader.h\"\n"
  "namespace orvo::gpu_renderer {\nnamespace {\n"
  "const unsigned char kBytes[${byte_count}] = {\n${bytes}\n};\n}\n"
  "std::string_view scaling_shader_source() {\n"
  "    return std::string_view(reinterpret_cast<const char*>(kBytes), sizeof(kBytes));\n}\n}\n")
