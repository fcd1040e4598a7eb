@echo off
rem Wandelt die beiden Beispielausgaben in den Ordner "beispiel" um.
cd /d "%~dp0"
if not exist beispiel mkdir beispiel
cd beispiel
..\kleinweb.exe ..\archiv\stamm ..\archiv\1997-01
if errorlevel 1 goto fehler
..\kleinweb.exe ..\archiv\stamm ..\archiv\1997-02
if errorlevel 1 goto fehler
echo.
echo Fertig: beispiel\bku.htm im Browser oeffnen.
exit /b 0
:fehler
echo.
echo Die Umwandlung ist fehlgeschlagen.
exit /b 2
