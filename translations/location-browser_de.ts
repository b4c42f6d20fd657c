<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name></name>
    <message id="ProgramName">
        <source>Location Browser</source>
        <translation>Location Browser</translation>
    </message>
    <message id="OK">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="ProgramDescription">
        <source>Lists the cell and Wi-Fi location fixes kept in the device backups on this computer, by backup, year, month and day, and exports any selection as a KML file.</source>
        <extracomment>Informative text of the help sheet, shown as plain text.</extracomment>
        <translation>Zeigt die Funkzellen- und WLAN-Standorte aus den Gerätesicherungen auf diesem Computer, geordnet nach Sicherung, Jahr, Monat und Tag, und exportiert jede Auswahl als KML-Datei.</translation>
    </message>
    <message id="MenuFile">
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message id="MenuHelp">
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message id="ActionExport">
        <source>Export…</source>
        <translation>Exportieren …</translation>
    </message>
    <message id="ActionQuit">
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message id="ActionHelp">
        <source>Location Browser Help</source>
        <translation>Hilfe zu Location Browser</translation>
    </message>
    <message id="ExportButton">
        <source>Export…</source>
        <translation>Exportieren …</translation>
    </message>
    <message id="KmlFileType">
        <source>KML files</source>
        <extracomment>Name of the file type in the save dialog; the pattern (*.kml) is added.</extracomment>
        <translation>KML-Dateien</translation>
    </message>
    <message id="GpxFileType">
        <source>GPX files</source>
        <extracomment>Name of the file type in the save dialog; the pattern (*.gpx) is added.</extracomment>
        <translation>GPX-Dateien</translation>
    </message>
    <message id="GeoJsonFileType">
        <source>GeoJSON files</source>
        <extracomment>Name of the file type in the save dialog; the pattern (*.geojson) is added.</extracomment>
        <translation>GeoJSON-Dateien</translation>
    </message>
    <message id="CsvFileType">
        <source>CSV files</source>
        <extracomment>Name of the file type in the save dialog; the pattern (*.csv) is added.</extracomment>
        <translation>CSV-Dateien</translation>
    </message>
    <message id="NoBackupsFound">
        <source>Searched %1: no backup with location data is there.</source>
        <extracomment>Status bar after a scan that found nothing; %1 is the folder searched.</extracomment>
        <translation>Durchsucht: %1 – dort liegt keine Sicherung mit Standortdaten.</translation>
    </message>
    <message id="MenuView">
        <source>View</source>
        <translation>Ansicht</translation>
    </message>
    <message id="ActionMap">
        <source>Map</source>
        <extracomment>View menu: shows or hides the map beside the tree.</extracomment>
        <translation>Karte</translation>
    </message>
    <message id="MapExpandHint">
        <source>Expand the backup to load its fixes</source>
        <extracomment>Map pane, for a selected backup that has not been read yet: the map never reads one itself.</extracomment>
        <translation>Sicherung aufklappen, um ihre Standorte zu laden</translation>
    </message>
    <message id="MapFixCount" numerus="yes">
        <source>%Ln fixes</source>
        <extracomment>Map legend: how many fixes the map shows.</extracomment>
        <translation>
            <numerusform>%Ln Standort</numerusform>
            <numerusform>%Ln Standorte</numerusform>
        </translation>
    </message>
    <message id="FixSourceCell">
        <source>Cell tower</source>
        <extracomment>Tooltip of a fix: it came from the cell-tower table.</extracomment>
        <translation>Funkzelle</translation>
    </message>
    <message id="FixSourceWifi">
        <source>Wi-Fi</source>
        <extracomment>Tooltip of a fix: it came from the Wi-Fi table.</extracomment>
        <translation>WLAN</translation>
    </message>
    <message id="FixSourceCdma">
        <source>CDMA cell tower</source>
        <extracomment>Tooltip of a fix: it came from the table of the other (CDMA) radio system's cell towers.</extracomment>
        <translation>CDMA-Funkzelle</translation>
    </message>
    <message id="FixAccuracy">
        <source>±%1 m</source>
        <extracomment>Tooltip of a fix: how far off it may be; %1 is the number of metres.</extracomment>
        <translation>±%1 m</translation>
    </message>
    <message id="FixConfidence">
        <source>confidence %1</source>
        <extracomment>Tooltip of a fix: the confidence the device recorded with it; %1 is a number.</extracomment>
        <translation>Konfidenz %1</translation>
    </message>
    <message id="ActionStreetMap">
        <source>Street Map (online)</source>
        <extracomment>View menu: draws street map images from a tile server under the fixes.</extracomment>
        <translation>Straßenkarte (online)</translation>
    </message>
    <message id="StreetMapTitle">
        <source>Street Map</source>
        <extracomment>Title of the note shown the first time the street map is turned on.</extracomment>
        <translation>Straßenkarte</translation>
    </message>
    <message id="StreetMapNote">
        <source>The street map fetches map images from %1 over the internet. That server learns which areas you look at, and so roughly where the fixes lie.</source>
        <extracomment>Note shown the first time the street map is turned on; %1 is the tile server's host name.</extracomment>
        <translation>Die Straßenkarte lädt Kartenbilder über das Internet von %1. Dieser Server erfährt dabei, welche Gegenden Sie ansehen, und damit ungefähr, wo die Standorte liegen.</translation>
    </message>
    <message id="StreetMapTurnOn">
        <source>Turn On</source>
        <extracomment>Button of the street map note: fetch the map images.</extracomment>
        <translation>Einschalten</translation>
    </message>
    <message id="StreetMapCancel">
        <source>Cancel</source>
        <extracomment>Button of the street map note: leave it off.</extracomment>
        <translation>Abbrechen</translation>
    </message>
    <message id="PasswordTitle">
        <source>Encrypted Backup</source>
        <extracomment>Title of the dialog that asks for an encrypted backup's password.</extracomment>
        <translation>Verschlüsselte Sicherung</translation>
    </message>
    <message id="PasswordPrompt">
        <source>Password for %1:</source>
        <extracomment>Asks for an encrypted backup's password; %1 is the backup's name.</extracomment>
        <translation>Passwort für %1:</translation>
    </message>
    <message id="PasswordWrong">
        <source>Wrong password for %1. Try again:</source>
        <extracomment>After a wrong password; %1 is the backup's name.</extracomment>
        <translation>Falsches Passwort für %1. Noch einmal:</translation>
    </message>
    <message id="PasswordUnlocking">
        <source>Unlocking %1…</source>
        <extracomment>Status bar while the password's key is derived; %1 is the backup's name.</extracomment>
        <translation>%1 wird entsperrt …</translation>
    </message>
</context>
</TS>
