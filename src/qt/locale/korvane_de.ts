<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>rudezu-core</name>
    <message>
        <source>Settings file could not be read</source>
        <translation>Einstellungsdatei konnte nicht gelesen werden</translation>
    </message>
    <message>
        <source>Settings file could not be written</source>
        <translation>Einstellungsdatei konnte nicht geschrieben werden</translation>
    </message>
    <message>
        <source>Loading block index…</source>
        <translation>Lade Blockindex…</translation>
    </message>
    <message>
        <source>Cannot obtain a lock on data directory %s. %s is probably already running.</source>
        <translation>Das Datenverzeichnis %s kann nicht gesperrt werden. %s läuft wahrscheinlich bereits.</translation>
    </message>
    <message>
        <source>Done loading</source>
        <translation>Laden abgeschlossen</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Error: %1</source>
        <translation>Fehler: %1</translation>
    </message>
</context>
<context>
    <name>SplashScreen</name>
    <message>
        <source>press q to shutdown</source>
        <translation>q drücken, um herunterzufahren</translation>
    </message>
</context>
<context>
    <name>ShutdownWindow</name>
    <message>
        <source>Do not shut down the computer until this window disappears.</source>
        <translation>Fahren Sie den Computer nicht herunter, bevor dieses Fenster verschwindet.</translation>
    </message>
</context>
</TS>
