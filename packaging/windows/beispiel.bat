@echo off
rem Wandelt die beiden Beispielausgaben in den Ordner "beispiel" um.
rem Per Doppelklick gestartet, wartet es am Ende auf eine Taste, damit das Fenster offen bleibt;
rem aus der Eingabeaufforderung aufgerufen, endet es sofort. Der Explorer startet es mit
rem cmd.exe /c, eine offene Eingabeaufforderung ohne /c. Die Anfuehrungszeichen der Befehlszeile
rem fallen zuerst weg, damit ein "&" oder eine Klammer im Pfad den Vergleich nicht bricht; das
rem zweite Mal fuer ein cmd.exe ohne eigene Befehlszeile (Wine), bei dem ein Zeichen " uebrig bleibt.
setlocal
set "fenster=0"
set "zeile=%cmdcmdline:"=%"
set "zeile=%zeile:"=%"
if /i "%zeile:/c=%" neq "%zeile%" set "fenster=1"

cd /d "%~dp0"
if not exist beispiel mkdir beispiel
cd beispiel
..\kleinweb.exe ..\archiv\stamm ..\archiv\1997-01
if errorlevel 1 goto fehler
..\kleinweb.exe ..\archiv\stamm ..\archiv\1997-02
if errorlevel 1 goto fehler
echo.
echo Fertig: Bitte beispiel\bku.htm im Browser oeffnen.
set "ergebnis=0"
goto ende

:fehler
echo.
echo Die Umwandlung ist fehlgeschlagen.
set "ergebnis=2"

:ende
if "%fenster%"=="1" (
  echo.
  echo Eine Taste schliesst das Fenster.
  pause >nul
)
exit /b %ergebnis%
