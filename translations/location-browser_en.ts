<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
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
        <source>Shows the cell and Wi-Fi location fixes kept in the device backups on this computer, by backup, year, month and day and on a map, and exports any selection as KML, KMZ, GPX, GeoJSON or CSV.</source>
        <extracomment>Informative text of the help sheet, shown as plain text.</extracomment>
        <translation>Shows the cell and Wi-Fi location fixes kept in the device backups on this computer, by backup, year, month and day and on a map, and exports any selection as KML, KMZ, GPX, GeoJSON or CSV.</translation>
    </message>
    <message id="MenuFile">
        <source>&amp;File</source>
        <translation>&amp;File</translation>
    </message>
    <message id="MenuHelp">
        <source>&amp;Help</source>
        <translation>&amp;Help</translation>
    </message>
    <message id="ActionExport">
        <source>E&amp;xport…</source>
        <translation>E&amp;xport…</translation>
    </message>
    <message id="ActionQuit">
        <source>&amp;Quit</source>
        <translation>&amp;Quit</translation>
    </message>
    <message id="ActionHelp">
        <source>Location Browser &amp;Help</source>
        <translation>Location Browser &amp;Help</translation>
    </message>
    <message id="ExportButton">
        <source>E&amp;xport…</source>
        <translation>E&amp;xport…</translation>
    </message>
    <message id="KmlFileType">
        <source>KML files</source>
        <extracomment>Name of the file type in the save dialog; the pattern (*.kml) is added.</extracomment>
        <translation>KML files</translation>
    </message>
    <message id="KmlTimesFileType">
        <source>KML with times</source>
        <extracomment>Name of the file type in the save dialog (KML whose placemarks carry their time); the pattern (*.kml) is added.</extracomment>
        <translation>KML with times</translation>
    </message>
    <message id="KmzFileType">
        <source>KMZ with times</source>
        <extracomment>Name of the file type in the save dialog (a zip archive of KML with times and its icon); the pattern (*.kmz) is added.</extracomment>
        <translation>KMZ with times</translation>
    </message>
    <message id="GpxFileType">
        <source>GPX files</source>
        <extracomment>Name of the file type in the save dialog; the pattern (*.gpx) is added.</extracomment>
        <translation>GPX files</translation>
    </message>
    <message id="GeoJsonFileType">
        <source>GeoJSON files</source>
        <extracomment>Name of the file type in the save dialog; the pattern (*.geojson) is added.</extracomment>
        <translation>GeoJSON files</translation>
    </message>
    <message id="CsvFileType">
        <source>CSV files</source>
        <extracomment>Name of the file type in the save dialog; the pattern (*.csv) is added.</extracomment>
        <translation>CSV files</translation>
    </message>
    <message id="NoBackupsFound">
        <source>Searched %1: no backup with location data is there.</source>
        <extracomment>Status bar after a scan that found nothing; %1 is the folder searched.</extracomment>
        <translation>Searched %1: no backup with location data is there.</translation>
    </message>
    <message id="MenuView">
        <source>&amp;View</source>
        <translation>&amp;View</translation>
    </message>
    <message id="ActionMap">
        <source>&amp;Map</source>
        <extracomment>View menu: shows or hides the map beside the tree.</extracomment>
        <translation>&amp;Map</translation>
    </message>
    <message id="MapExpandHint">
        <source>Expand the backup to load its fixes</source>
        <extracomment>Map pane, for a selected backup that has not been read yet: the map never reads one itself.</extracomment>
        <translation>Expand the backup to load its fixes</translation>
    </message>
    <message id="MapFixCount" numerus="yes">
        <source>%Ln fixes</source>
        <extracomment>Map legend: how many fixes the map shows.</extracomment>
        <translation>
            <numerusform>%Ln fix</numerusform>
            <numerusform>%Ln fixes</numerusform>
        </translation>
    </message>
    <message id="FixSourceCell">
        <source>Cell tower</source>
        <extracomment>Tooltip of a fix: it came from the cell-tower table.</extracomment>
        <translation>Cell tower</translation>
    </message>
    <message id="FixSourceWifi">
        <source>Wi-Fi</source>
        <extracomment>Tooltip of a fix: it came from the Wi-Fi table.</extracomment>
        <translation>Wi-Fi</translation>
    </message>
    <message id="FixSourceCdma">
        <source>CDMA cell tower</source>
        <extracomment>Tooltip of a fix: it came from the table of the other (CDMA) radio system's cell towers.</extracomment>
        <translation>CDMA cell tower</translation>
    </message>
    <message id="FixSourcePhoto">
        <source>Photo</source>
        <extracomment>Tooltip of a fix: it is the place of a photo in the backup's photo library; its file name follows.</extracomment>
        <translation>Photo</translation>
    </message>
    <message id="FixSourceWorkout">
        <source>Workout</source>
        <extracomment>Tooltip of a fix: it is a point of a recorded workout's route.</extracomment>
        <translation>Workout</translation>
    </message>
    <message id="FixAccuracy">
        <source>±%1 m</source>
        <extracomment>Tooltip of a fix: how far off it may be; %1 is the number of metres.</extracomment>
        <translation>±%1 m</translation>
    </message>
    <message id="FixConfidence">
        <source>confidence %1</source>
        <extracomment>Tooltip of a fix: the confidence the device recorded with it; %1 is a number.</extracomment>
        <translation>confidence %1</translation>
    </message>
    <message id="ActionStreetMap">
        <source>&amp;Street Map (online)</source>
        <extracomment>View menu: draws street map images from a tile server under the fixes.</extracomment>
        <translation>&amp;Street Map (online)</translation>
    </message>
    <message id="StreetMapTitle">
        <source>Street Map</source>
        <extracomment>Title of the note shown the first time the street map is turned on.</extracomment>
        <translation>Street Map</translation>
    </message>
    <message id="StreetMapNote">
        <source>The street map fetches map images from %1 over the internet. That server learns which areas you look at, and so roughly where the fixes lie.</source>
        <extracomment>Note shown the first time the street map is turned on; %1 is the tile server's host name.</extracomment>
        <translation>The street map fetches map images from %1 over the internet. That server learns which areas you look at, and so roughly where the fixes lie.</translation>
    </message>
    <message id="StreetMapTurnOn">
        <source>&amp;Turn On</source>
        <extracomment>Button of the street map note: fetch the map images.</extracomment>
        <translation>&amp;Turn On</translation>
    </message>
    <message id="StreetMapCancel">
        <source>&amp;Cancel</source>
        <extracomment>Button of the street map note: leave it off.</extracomment>
        <translation>&amp;Cancel</translation>
    </message>
    <message id="TileTooLarge">
        <source>Street map: %1 sends map images larger than 2 MB or 512 pixels a side; they are left out.</source>
        <extracomment>Status bar, once, when the tile server sends a tile too large to take; %1 is its host name.</extracomment>
        <translation>Street map: %1 sends map images larger than 2 MB or 512 pixels a side; they are left out.</translation>
    </message>
    <message id="TileRedirected">
        <source>Street map: %1 sends map images on to another server; they are not fetched from there, so that only %1 learns the areas you look at.</source>
        <extracomment>Status bar, once, when the tile server redirects a tile to another server; %1 is its host name.</extracomment>
        <translation>Street map: %1 sends map images on to another server; they are not fetched from there, so that only %1 learns the areas you look at.</translation>
    </message>
    <message id="TileTooManyRedirects">
        <source>Street map: %1 redirects map images again and again; they are left out.</source>
        <extracomment>Status bar, once, when the tile server redirects a tile more than three times; %1 is its host name.</extracomment>
        <translation>Street map: %1 redirects map images again and again; they are left out.</translation>
    </message>
    <message id="TilePatternUnfilled">
        <source>Street map: the tile address (mapTileUrl) holds placeholders that are not filled in, %1; only {z}, {x} and {y} are.</source>
        <extracomment>Status bar, when the street map is turned on with such a setting; %1 lists the placeholders, such as {s} {-y}.</extracomment>
        <translation>Street map: the tile address (mapTileUrl) holds placeholders that are not filled in, %1; only {z}, {x} and {y} are.</translation>
    </message>
    <message id="PasswordTitle">
        <source>Encrypted Backup</source>
        <extracomment>Title of the dialog that asks for an encrypted backup's password.</extracomment>
        <translation>Encrypted Backup</translation>
    </message>
    <message id="PasswordPrompt">
        <source>Password for %1:</source>
        <extracomment>Asks for an encrypted backup's password; %1 is the backup's name.</extracomment>
        <translation>Password for %1:</translation>
    </message>
    <message id="PasswordWrong">
        <source>Wrong password for %1. Try again:</source>
        <extracomment>After a wrong password; %1 is the backup's name.</extracomment>
        <translation>Wrong password for %1. Try again:</translation>
    </message>
    <message id="PasswordUnlocking">
        <source>Unlocking %1…</source>
        <extracomment>Status bar while the password's key is derived; %1 is the backup's name.</extracomment>
        <translation>Unlocking %1…</translation>
    </message>
    <message id="ActionOpenFolder">
        <source>&amp;Open Backup Folder…</source>
        <extracomment>File menu: a folder of backups, or one backup folder.</extracomment>
        <translation>&amp;Open Backup Folder…</translation>
    </message>
    <message id="MenuRecent">
        <source>Open &amp;Recent</source>
        <extracomment>File menu: the folders opened before.</extracomment>
        <translation>Open &amp;Recent</translation>
    </message>
    <message id="ActionClearRecent">
        <source>&amp;Clear Menu</source>
        <extracomment>Last entry of Open Recent: forgets the folders.</extracomment>
        <translation>&amp;Clear Menu</translation>
    </message>
    <message id="ActionAbout">
        <source>&amp;About Location Browser</source>
        <translation>&amp;About Location Browser</translation>
    </message>
    <message id="ActionAboutQt">
        <source>About &amp;Qt</source>
        <translation>About &amp;Qt</translation>
    </message>
    <message id="OpenFolderTitle">
        <source>Open Backup Folder</source>
        <extracomment>Title of the folder chooser.</extracomment>
        <translation>Open Backup Folder</translation>
    </message>
    <message id="ButtonOpenFolder">
        <source>&amp;Open Backup Folder…</source>
        <extracomment>Button of the empty tree area.</extracomment>
        <translation>&amp;Open Backup Folder…</translation>
    </message>
    <message id="EmptyStateText">
        <source>No backup with location data was found in %1.

Both backup formats are read: the old one (Manifest.mbdb) and the newer one (Manifest.db). Backups kept anywhere else, copied from another computer or on an external disk, can be opened from their folder: a folder of backups or one backup folder.</source>
        <extracomment>Shown in place of the empty tree; %1 is the folder searched.</extracomment>
        <translation>No backup with location data was found in %1.

Both backup formats are read: the old one (Manifest.mbdb) and the newer one (Manifest.db). Backups kept anywhere else, copied from another computer or on an external disk, can be opened from their folder: a folder of backups or one backup folder.</translation>
    </message>
    <message id="EmptyStateRecent">
        <source>Recent folders:</source>
        <extracomment>Above the recent folders in the empty tree area.</extracomment>
        <translation>Recent folders:</translation>
    </message>
    <message id="FolderCannotOpen">
        <source>The folder %1 cannot be opened.</source>
        <extracomment>Message box; the system's reason follows below it.</extracomment>
        <translation>The folder %1 cannot be opened.</translation>
    </message>
    <message id="ExportNotOpened">
        <source>Saved %1, but no application could open it.</source>
        <extracomment>Status bar after an export that the desktop could not open; %1 is the written file.</extracomment>
        <translation>Saved %1, but no application could open it.</translation>
    </message>
    <message id="AboutTitle">
        <source>Location Browser %1</source>
        <extracomment>About box; %1 is the version.</extracomment>
        <translation>Location Browser %1</translation>
    </message>
    <message id="AboutText">
        <source>Shows the location fixes kept in device backups, old and newer format alike (cell towers, Wi-Fi, photos, workouts), by backup, year, month and day and on a map, and exports any selection as KML, KMZ, GPX, GeoJSON or CSV. It only reads: nothing in a backup is changed.

Licence: %1.

Map data: made with Natural Earth. Free vector and raster map data at naturalearthdata.com (public domain).</source>
        <extracomment>About box, shown as plain text; %1 is the licence's name.</extracomment>
        <translation>Shows the location fixes kept in device backups, old and newer format alike (cell towers, Wi-Fi, photos, workouts), by backup, year, month and day and on a map, and exports any selection as KML, KMZ, GPX, GeoJSON or CSV. It only reads: nothing in a backup is changed.

Licence: %1.

Map data: made with Natural Earth. Free vector and raster map data at naturalearthdata.com (public domain).</translation>
    </message>
    <message id="FixesRead">
        <source>%1 fixes read</source>
        <extracomment>Status bar, while a backup loads for longer than a moment; %1 is the number of fixes so far.</extracomment>
        <translation>%1 fixes read</translation>
    </message>
    <message id="FixesWritten">
        <source>%1 fixes written</source>
        <extracomment>Status bar, while an export writes for longer than a moment; %1 is the number of fixes so far.</extracomment>
        <translation>%1 fixes written</translation>
    </message>
    <message id="ActionSelectArea">
        <source>Select &amp;Area</source>
        <extracomment>View menu and map button: the next drag on the map draws a rectangle and selects the fixes inside it (Shift and drag does the same).</extracomment>
        <translation>Select &amp;Area</translation>
    </message>
    <message id="AreaSelectedFixes" numerus="yes">
        <source>%Ln fixes selected</source>
        <extracomment>Status bar, after a rectangle was drawn on the map.</extracomment>
        <translation>
            <numerusform>%Ln fix selected</numerusform>
            <numerusform>%Ln fixes selected</numerusform>
        </translation>
    </message>
    <message id="AreaSelectedNone">
        <source>No fix shown in that area; the selection is unchanged.</source>
        <extracomment>Status bar, after a rectangle over no fix was drawn on the map.</extracomment>
        <translation>No fix shown in that area; the selection is unchanged.</translation>
    </message>
    <message id="MenuEdit">
        <source>&amp;Edit</source>
        <translation>&amp;Edit</translation>
    </message>
    <message id="ActionGoToDate">
        <source>&amp;Go to Date…</source>
        <extracomment>Edit menu: shows the day of a date typed in.</extracomment>
        <translation>&amp;Go to Date…</translation>
    </message>
    <message id="GoToDateTitle">
        <source>Go to Date</source>
        <extracomment>Title of the dialog that asks for the date.</extracomment>
        <translation>Go to Date</translation>
    </message>
    <message id="GoToDatePrompt">
        <source>Date (%1 or %2):</source>
        <extracomment>%1: today in the locale's short date form, %2: today in the ISO form (yyyy-MM-dd).</extracomment>
        <translation>Date (%1 or %2):</translation>
    </message>
    <message id="GoToDateInvalid">
        <source>Not a date: %1</source>
        <extracomment>Status bar; %1 is the text typed in.</extracomment>
        <translation>Not a date: %1</translation>
    </message>
    <message id="GoToDateNotFound">
        <source>No backup has fixes on %1.</source>
        <extracomment>Status bar; %1 is the date in the locale's short form.</extracomment>
        <translation>No backup has fixes on %1.</translation>
    </message>
    <message id="GoToDateNotFoundLocked">
        <source>No unlocked backup has fixes on %1; locked backups were not searched.</source>
        <extracomment>Status bar; %1 is the date in the locale's short form. Encrypted backups whose password has not been given are not opened from here.</extracomment>
        <translation>No unlocked backup has fixes on %1; locked backups were not searched.</translation>
    </message>
    <message id="ActionHeatMap">
        <source>&amp;Heat Map</source>
        <extracomment>View menu: the map shows where the device spent its time, as colours, instead of a dot per fix.</extracomment>
        <translation>&amp;Heat Map</translation>
    </message>
    <message id="HeatMapLegend">
        <source>Hours spent (log scale)</source>
        <extracomment>Heat map legend: the title above the colour scale, whose ends are hours.</extracomment>
        <translation>Hours spent (log scale)</translation>
    </message>
    <message id="HeatMapHover">
        <source>About %1 hours spent here</source>
        <extracomment>Heat map tooltip; %1 is a number of hours in the locale's form (0.25, 12).</extracomment>
        <translation>About %1 hours spent here</translation>
    </message>
    <message id="ActionTimeline">
        <source>&amp;Timeline</source>
        <extracomment>View menu: shows or hides the timeline of the fixes under the map.</extracomment>
        <translation>&amp;Timeline</translation>
    </message>
    <message id="ActionPlay">
        <source>&amp;Play</source>
        <extracomment>View menu: plays the fixes on the map back in time order; again to stop.</extracomment>
        <translation>&amp;Play</translation>
    </message>
    <message id="MenuPlaybackSpeed">
        <source>Playback Sp&amp;eed</source>
        <extracomment>View menu: the submenu of playback speeds.</extracomment>
        <translation>Playback Sp&amp;eed</translation>
    </message>
    <message id="PlaybackHourPerSecond">
        <source>One hour per second</source>
        <extracomment>Playback speed: an hour of the fixes' time per second.</extracomment>
        <translation>One hour per second</translation>
    </message>
    <message id="PlaybackDayPerSecond">
        <source>One day per second</source>
        <extracomment>Playback speed: a day of the fixes' time per second.</extracomment>
        <translation>One day per second</translation>
    </message>
    <message id="PlaybackWeekPerSecond">
        <source>One week per second</source>
        <extracomment>Playback speed: a week of the fixes' time per second.</extracomment>
        <translation>One week per second</translation>
    </message>
    <message id="TimelineName">
        <source>Timeline</source>
        <extracomment>Accessible name of the timeline under the map.</extracomment>
        <translation>Timeline</translation>
    </message>
    <message id="TimelineSelectedNone">
        <source>No fix shown in that time range; the selection is unchanged.</source>
        <extracomment>Status bar, after a time range without fixes was chosen on the timeline.</extracomment>
        <translation>No fix shown in that time range; the selection is unchanged.</translation>
    </message>
</context>
</TS>
