# The program's version and the values fixed at build or installation time, each with a runtime
# override (see README). Read by the build (CMakeLists.txt, before project()) and by the Windows
# check, which generates the same build_config.h and resource script from them
# (cmake/windows_check_generate.cmake).
set(TIKKARO_VERSION 1.2.1)
set(TIKKARO_COMPANY_NAME "Tikkaro" CACHE STRING "Company folder of the data directory")
set(TIKKARO_PRODUCT_NAME "Tikkaro" CACHE STRING "Product folder of the data directory")
set(TIKKARO_LINE_NOTIFY_URL "https://notify-api.line.me" CACHE STRING "Base address of the LINE Notify API")
set(TIKKARO_GEMINI_URL "https://generativelanguage.googleapis.com" CACHE STRING "Base address of the Gemini API")
set(TIKKARO_OPENAI_URL "https://api.openai.com" CACHE STRING "Base address of the OpenAI API")
set(TIKKARO_CLAUDE_URL "https://api.anthropic.com" CACHE STRING "Base address of the Anthropic (Claude) API")
# Empty (or an address on a reserved ".invalid" host): a build without automatic updates, which
# never asks the network for them.
set(TIKKARO_UPDATE_URL "" CACHE STRING "Base address (scheme and host) of the update server; empty: no automatic updates")
set(TIKKARO_UPDATE_CLIENT_KEY "" CACHE STRING "Publishable client key sent to the update server")
set(TIKKARO_PRODUCT_ID "00000000-0000-0000-0000-000000000000" CACHE STRING "Product identifier known to the update server")
set(TIKKARO_UPDATE_PUBKEY "" CACHE STRING "Base64 of the raw 32-byte Ed25519 key that signs update archives (empty: updates cannot be installed)")
set(TIKKARO_UPDATE_PUBLISHER "" CACHE STRING "Windows: subject name of the certificate that signs the update's executable")
set(TIKKARO_BUILD_NUMBER "21" CACHE STRING "Build number (the part after '+' in the version text)")
