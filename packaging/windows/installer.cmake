# Builds the Windows installer from the folder the zip is packed from, with wixl (msitools):
#   cmake -DSTAGE=folder -DVERSION=2.31 -DICON=velmira-calibration.ico -DMSI=out.msi -P installer.cmake
# The .wxs is written beside the MSI.
#
# Every component holds one file and keeps its GUID, derived from the file's path, from one version
# to the next, so that a major upgrade, which installs the new version before it removes the old one,
# leaves the files both share in place. The ProductCode is new with every build.
foreach(var STAGE VERSION ICON MSI)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "installer.cmake needs -D${var}=...")
  endif()
endforeach()
if(NOT EXISTS ${ICON})
  message(FATAL_ERROR "no icon ${ICON}")
endif()

set(upgrade_code 029C0C2E-A830-42B6-8047-0B932034FE11)
set(run_key [[SOFTWARE\Microsoft\Windows\CurrentVersion\Run]])

function(component_guid out name)
  string(UUID guid NAMESPACE ${upgrade_code} NAME "${name}" TYPE SHA1 UPPER)
  set(${out} ${guid} PARENT_SCOPE)
endfunction()

function(xml_id out prefix path)
  string(MAKE_C_IDENTIFIER "${path}" id)
  set(${out} "${prefix}_${id}" PARENT_SCOPE)
endfunction()

set(components "")
# The files of one folder of the stage and, recursively, its subfolders, as Directory elements.
function(add_folder relative indent out)
  set(xml "")
  if(relative STREQUAL "")
    set(absolute ${STAGE})
  else()
    set(absolute ${STAGE}/${relative})
  endif()
  file(GLOB entries RELATIVE ${absolute} ${absolute}/*)
  list(SORT entries)
  foreach(entry ${entries})
    if(relative STREQUAL "")
      set(path ${entry})
    else()
      set(path ${relative}/${entry})
    endif()
    if(IS_DIRECTORY ${STAGE}/${path})
      xml_id(dir_id dir ${path})
      add_folder(${path} "${indent}  " inner)
      string(APPEND xml "${indent}<Directory Id=\"${dir_id}\" Name=\"${entry}\">\n${inner}${indent}</Directory>\n")
    else()
      xml_id(file_id file ${path})
      if(path STREQUAL "settings.ini")
        set(component_id settings) # the installer script marks it never to be overwritten
      else()
        xml_id(component_id component ${path})
      endif()
      component_guid(guid "file:${path}")
      string(APPEND xml "${indent}<Component Id=\"${component_id}\" Guid=\"${guid}\" Win64=\"yes\">\n"
                        "${indent}  <File Id=\"${file_id}\" Name=\"${entry}\" Source=\"${path}\" KeyPath=\"yes\"/>\n"
                        "${indent}</Component>\n")
      set(components ${components} ${component_id})
    endif()
  endforeach()
  set(${out} "${xml}" PARENT_SCOPE)
  set(components ${components} PARENT_SCOPE)
endfunction()

add_folder("" "          " program_files)
list(FIND components settings has_settings)
if(has_settings EQUAL -1)
  message(FATAL_ERROR "${STAGE} holds no settings.ini")
endif()

component_guid(shortcut_guid "start menu shortcut")
set(feature_refs "")
foreach(component ${components} shortcut)
  string(APPEND feature_refs "      <ComponentRef Id=\"${component}\"/>\n")
endforeach()

# wixl takes only paths relative to the folder it runs in, the stage, and an empty one without a word.
file(RELATIVE_PATH icon_source ${STAGE} ${ICON})
get_filename_component(msi_dir ${MSI} DIRECTORY)
get_filename_component(msi_name ${MSI} NAME_WE)
set(wxs ${msi_dir}/${msi_name}.wxs)
file(WRITE ${wxs} "<?xml version=\"1.0\" encoding=\"utf-8\"?>
<Wix xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">
  <Product Id=\"*\" Name=\"Velmira Calibration\" Language=\"1033\" Version=\"${VERSION}\" Manufacturer=\"Velmira\"
           UpgradeCode=\"${upgrade_code}\">
    <Package InstallerVersion=\"500\" Compressed=\"yes\" InstallScope=\"perMachine\"
             Description=\"Velmira Calibration ${VERSION}\" Comments=\"Calibrate an infrared touch frame to its screen\"/>
    <Media Id=\"1\" Cabinet=\"program.cab\" EmbedCab=\"yes\"/>
    <MajorUpgrade DowngradeErrorMessage=\"A newer version of Velmira Calibration is already installed.\"/>
    <Icon Id=\"velmira_calibration.ico\" SourceFile=\"${icon_source}\"/>
    <Property Id=\"ARPPRODUCTICON\" Value=\"velmira_calibration.ico\"/>
    <Property Id=\"ARPNOMODIFY\" Value=\"1\"/>
    <Property Id=\"REINSTALLMODE\" Value=\"emus\"/>
    <Directory Id=\"TARGETDIR\" Name=\"SourceDir\">
      <Directory Id=\"ProgramFiles64Folder\">
        <Directory Id=\"INSTALLDIR\" Name=\"Velmira Calibration\">
${program_files}        </Directory>
      </Directory>
      <Directory Id=\"System64Folder\"/>
      <Directory Id=\"ProgramMenuFolder\">
        <Component Id=\"shortcut\" Guid=\"${shortcut_guid}\" Win64=\"yes\">
          <Shortcut Id=\"start_menu\" Name=\"Velmira Calibration\" Description=\"Calibrate an infrared touch frame to its screen\"
                    Target=\"[INSTALLDIR]velmira-calibration.exe\" WorkingDirectory=\"INSTALLDIR\"/>
          <RegistryValue Root=\"HKLM\" Key=\"SOFTWARE\\Velmira\\Velmira Calibration\" Name=\"StartMenuShortcut\" Type=\"integer\"
                         Value=\"1\" KeyPath=\"yes\"/>
        </Component>
      </Directory>
    </Directory>
    <Feature Id=\"program\" Title=\"Velmira Calibration\" Level=\"1\">
${feature_refs}    </Feature>
  </Product>
</Wix>
")

find_program(WIXL wixl REQUIRED)
find_program(MSIBUILD msibuild REQUIRED)
execute_process(COMMAND ${WIXL} -a x64 -o ${MSI} ${wxs} WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "wixl failed on ${wxs}")
endif()
# The Run value "Quorvex" is the program's own: installing, repairing or upgrading leaves it as the
# program wrote it, and removing the program deletes it, machine-wide (as the system) and for the user
# who removes the program. That is reg.exe in two deferred custom actions of type 34 (an exe in a
# folder, +64: a value that is not there makes reg.exe fail, which is ignored), run only when the
# program's own file goes away: the removal of the old version in an upgrade keeps the files the new
# one shares, and Wine's msi sets no UPGRADINGPRODUCTCODE there. wixl has no RemoveRegistryValue
# (which acts at install, not at removal) and no custom action in a folder, hence the rows below.
set(forget_run "\"[System64Folder]reg.exe\" delete")
set(forget_run_args "/v Quorvex /f /reg:64")
set(removing "REMOVE~=\"ALL\" AND NOT UPGRADINGPRODUCTCODE AND $component_velmira_calibration_exe=2")
# What wixl has no attribute for, set in its tables:
# - settings.ini is never overwritten once it is there (msidbComponentAttributesNeverOverwrite, beside
#   the 64-bit flag), so a repair or an upgrade keeps the user's edits;
# - the old version is removed after the new one is installed (after InstallExecute), so the
#   components both share, settings.ini among them, stay in place;
# - a build of the same version replaces an installed one instead of being installed beside it (the
#   Upgrade table's columns are all its key, so its row is replaced rather than updated); its files
#   of the same version as the installed ones replace them too (REINSTALLMODE "e" above, where the
#   default "o" keeps them), settings.ini excepted.
foreach(query
    "UPDATE `Component` SET `Attributes` = 384 WHERE `Component` = 'settings'"
    "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('InstallExecute', 6500)"
    "UPDATE `InstallExecuteSequence` SET `Sequence` = 6550 WHERE `Action` = 'RemoveExistingProducts'"
    "DELETE FROM `Upgrade` WHERE `ActionProperty` = 'WIX_UPGRADE_DETECTED'"
    "INSERT INTO `Upgrade` (`UpgradeCode`, `VersionMax`, `Attributes`, `ActionProperty`) VALUES ('{${upgrade_code}}', '${VERSION}', 513, 'WIX_UPGRADE_DETECTED')"
    # 34 + 64, deferred (+1024), the machine's as the system (+2048)
    "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('forget_run_machine', 3170, 'System64Folder', '${forget_run} HKLM\\${run_key} ${forget_run_args}')"
    "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('forget_run_user', 1122, 'System64Folder', '${forget_run} HKCU\\${run_key} ${forget_run_args}')"
    "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('forget_run_machine', '${removing}', 6580)"
    "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('forget_run_user', '${removing}', 6581)")
  execute_process(COMMAND ${MSIBUILD} ${MSI} -q "${query}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "msibuild could not amend ${MSI}: ${query}")
  endif()
endforeach()
