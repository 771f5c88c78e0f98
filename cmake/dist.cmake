# Builds what a user installs and gathers it in build/dist: the plug-in for
# Linux and 32- and 64-bit Windows, the pemfields tool for Linux and 64-bit
# Windows, the header, the Debian package and the Windows zip, and a SHA-256
# list. Release builds, stripped, and the same bytes from any folder (no build
# paths; every time stamp is the date of the newest packaging/changelog entry).
#   cmake -P cmake/dist.cmake
get_filename_component(source ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(dist ${source}/build/dist)
file(REMOVE_RECURSE ${dist})

# Installed under /usr, so the man page names the plug-in's real place.
# Hardened as Debian builds its packages: fortified calls, a read-only GOT.
set(linux_options -DCMAKE_INSTALL_PREFIX=/usr "-DCMAKE_CXX_FLAGS=-D_FORTIFY_SOURCE=2 -fstack-protector-strong"
                  "-DCMAKE_EXE_LINKER_FLAGS=-Wl,-z,relro,-z,now" "-DCMAKE_SHARED_LINKER_FLAGS=-Wl,-z,relro,-z,now")
set(linux_targets pemfields_plugin pemfields_cli pemfields_docs)
set(win32_options -DCMAKE_TOOLCHAIN_FILE=${source}/cmake/toolchains/mingw32.cmake -DPEMFIELDS_CLI=OFF)
set(win32_targets pemfields_plugin)
set(win64_options -DCMAKE_TOOLCHAIN_FILE=${source}/cmake/toolchains/mingw64.cmake)
set(win64_targets pemfields_plugin pemfields_cli)
foreach(target linux win32 win64)
  set(binary ${source}/build/dist-${target})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${source} -B ${binary} -G Ninja -DCMAKE_BUILD_TYPE=Release
                          -DPEMFIELDS_TESTS=OFF -DPEMFIELDS_REPRODUCIBLE=ON ${${target}_options}
                  COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${binary} --target ${${target}_targets}
                  COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
endforeach()

file(COPY ${source}/build/dist-linux/bin/libpemfields.so ${source}/build/dist-linux/bin/pemfields
     DESTINATION ${dist}/linux-x86_64)
file(COPY ${source}/build/dist-win32/bin/pemfields.dll DESTINATION ${dist}/win32)
file(COPY ${source}/build/dist-win64/bin/pemfields.dll ${source}/build/dist-win64/bin/pemfields.exe
     DESTINATION ${dist}/win64)
file(COPY ${source}/plugin/pemfields.h DESTINATION ${dist}/include)

file(STRINGS ${source}/build/dist-linux/CMakeCache.txt version REGEX "^CMAKE_PROJECT_VERSION:")
string(REGEX REPLACE ".*=" "" version "${version}")
# The package's one-line summary: the project's description, as a phrase.
file(STRINGS ${source}/build/dist-linux/CMakeCache.txt summary REGEX "^CMAKE_PROJECT_DESCRIPTION:")
string(REGEX REPLACE "^[^=]*=" "" summary "${summary}")
string(SUBSTRING "${summary}" 0 1 first)
string(SUBSTRING "${summary}" 1 -1 rest)
string(TOLOWER "${first}" first)
set(summary "${first}${rest}")

# The changelog states the release: its newest entry must be this version,
# and its date is every time stamp in the packages.
function(changelog field out)
  execute_process(COMMAND dpkg-parsechangelog -l ${source}/packaging/changelog -S${field}
                  OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
changelog(Version changelog_version)
if(NOT changelog_version STREQUAL version)
  message(FATAL_ERROR "packaging/changelog's newest entry is ${changelog_version}, the project is ${version}")
endif()
changelog(Timestamp epoch)
changelog(Maintainer maintainer)
set(ENV{SOURCE_DATE_EPOCH} ${epoch})
set(ENV{TZ} UTC)

# Fixed modes and times on everything staged, whatever the umask and the clock.
function(settle folder)
  execute_process(COMMAND find ${folder} -type d -exec chmod 0755 {} + COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND find ${folder} -type f -exec chmod 0644 {} + COMMAND_ERROR_IS_FATAL ANY)
  foreach(program ${ARGN})
    execute_process(COMMAND chmod 0755 ${folder}/${program} COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  execute_process(COMMAND find ${folder} -exec touch -h -d @${epoch} {} + COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# --- The Debian package ---------------------------------------------------------
set(deb_work ${source}/build/dist-deb)
set(root ${deb_work}/root)
file(REMOVE_RECURSE ${deb_work})
set(ENV{DESTDIR} ${root})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${source}/build/dist-linux --prefix /usr
                COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
unset(ENV{DESTDIR})
set(doc ${root}/usr/share/doc/pemfields)
file(MAKE_DIRECTORY ${doc})
# The copyright file: the project's licence, and for each binary that holds
# others' code, theirs, as their Debian packages word them.
execute_process(COMMAND bash ${source}/packaging/notices.sh copyright ${root} OUTPUT_FILE ${doc}/copyright
                COMMAND_ERROR_IS_FATAL ANY)
# The README is the guide the man page points to.
file(COPY ${source}/README.md DESTINATION ${doc})
file(COPY ${source}/packaging/changelog DESTINATION ${doc})
execute_process(COMMAND gzip -9n ${doc}/changelog ${doc}/README.md ${root}/usr/share/man/man1/pemfields.1
                COMMAND_ERROR_IS_FATAL ANY)
settle(${root} usr/bin/pemfields)

file(GLOB_RECURSE libraries ${root}/usr/lib/*.so)
file(MAKE_DIRECTORY ${deb_work}/debian ${root}/DEBIAN)
file(WRITE ${deb_work}/debian/control "Source: pemfields\n\nPackage: pemfields\nArchitecture: any\n")
execute_process(COMMAND dpkg-shlibdeps -O ${root}/usr/bin/pemfields ${libraries} WORKING_DIRECTORY ${deb_work}
                OUTPUT_VARIABLE depends OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(REGEX REPLACE "^shlibs:Depends=" "" depends "${depends}")
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE architecture OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
# Installed-Size as dpkg-gencontrol counts it: each file's KiB rounded up, one
# for each folder; never a folder's own size, which differs between file systems.
file(GLOB_RECURSE installed LIST_DIRECTORIES true ${root}/usr/*)
set(size 0)
foreach(path ${installed})
  if(IS_DIRECTORY ${path})
    math(EXPR size "${size} + 1")
  else()
    file(SIZE ${path} bytes)
    math(EXPR size "${size} + (${bytes} + 1023) / 1024")
  endif()
endforeach()
file(WRITE ${root}/DEBIAN/control
     "Package: pemfields\nVersion: ${version}\nArchitecture: ${architecture}\nMaintainer: ${maintainer}\n"
     "Installed-Size: ${size}\nDepends: ${depends}\nRecommends: bash-completion\nSection: utils\nPriority: optional\n"
     "Description: ${summary}\n"
     " A content plug-in for a file manager, which reads the version, serial number,\n"
     " validity, subject and key algorithm of X.509 certificates from their text\n"
     " listings (files *.pem), and the pemfields tool, which shows those fields,\n"
     " writes listings that the plug-in reads right, and checks and mends files.\n")
execute_process(COMMAND sh -c "find usr -type f | LC_ALL=C sort | xargs md5sum > DEBIAN/md5sums"
                WORKING_DIRECTORY ${root} COMMAND_ERROR_IS_FATAL ANY)
settle(${root}/DEBIAN)
set(deb pemfields_${version}_${architecture}.deb)
execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build ${root} ${dist}/${deb} COMMAND_ERROR_IS_FATAL ANY
                OUTPUT_QUIET)

# --- The Windows zip ------------------------------------------------------------
# Every file under one folder named after the zip, so unpacking it leaves one
# folder, never loose files.
set(zip_name pemfields-${version}-windows)
set(zip_work ${source}/build/dist-zip)
set(zip_root ${zip_work}/${zip_name})
file(REMOVE_RECURSE ${zip_work})
set(binaries win32/pemfields.dll win64/pemfields.dll win64/pemfields.exe)
foreach(file ${binaries})
  get_filename_component(folder ${file} DIRECTORY)
  file(COPY ${dist}/${file} DESTINATION ${zip_root}/${folder})
endforeach()
file(COPY ${source}/README.md ${source}/LICENSE DESTINATION ${zip_root})
execute_process(COMMAND bash ${source}/packaging/notices.sh zip OUTPUT_FILE ${zip_root}/THIRD-PARTY-NOTICES.txt
                COMMAND_ERROR_IS_FATAL ANY)
# PowerShell's completion, made from the same tables by the Linux build of the tool.
execute_process(COMMAND ${source}/build/dist-linux/bin/pemfields --generate powershell
                OUTPUT_FILE ${zip_root}/win64/pemfields-completion.ps1 COMMAND_ERROR_IS_FATAL ANY)
settle(${zip_work})
set(zip ${zip_name}.zip)
set(zipped ${binaries} win64/pemfields-completion.ps1 README.md LICENSE THIRD-PARTY-NOTICES.txt)
list(TRANSFORM zipped PREPEND ${zip_name}/)
# -X: no owner, group or extra time fields; times as UTC (TZ above).
execute_process(COMMAND zip -X -D -9 -q ${dist}/${zip} ${zipped} WORKING_DIRECTORY ${zip_work}
                COMMAND_ERROR_IS_FATAL ANY)

# The sums of what is downloaded: the two packages. The loose binaries in
# dist/ are the same bytes as the packages' (the test command compares them).
set(sums "")
foreach(file ${deb} ${zip})
  file(SHA256 ${dist}/${file} hash)
  string(APPEND sums "${hash}  ${file}\n")
endforeach()
file(WRITE ${dist}/SHA256SUMS "${sums}")
message(STATUS "dist in ${dist}:\n${sums}")
