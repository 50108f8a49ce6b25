@echo off
rem Started by ferrolo.exe as: ferrolo.bat "FILE" -cN [-r] [-s], or with
rem "--device=COMn" for -cN when ferrolo.exe was given --device=COMn.
rem Runs the loader beside this script with the option words and the file
rem on its standard input. %1 and %2 keep their quotes, so the path stays
rem whole and the = of --device= splits nothing.
"%~dp0hexpour.exe" %2 %3 %4 < %1
if errorlevel 1 (
  echo.
  echo The download did not finish. Press a key to close this window.
  pause > nul
)
