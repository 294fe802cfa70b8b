# HTTP for the download worker: the WinINet stand-ins run over libcurl.
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
target_link_libraries(platform PUBLIC PkgConfig::CURL)
