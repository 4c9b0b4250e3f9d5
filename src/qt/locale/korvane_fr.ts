<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>rudezu-core</name>
    <message>
        <source>Settings file could not be read</source>
        <translation>Impossible de lire le fichier des paramètres</translation>
    </message>
    <message>
        <source>Settings file could not be written</source>
        <translation>Impossible d’écrire le fichier des paramètres</translation>
    </message>
    <message>
        <source>Done loading</source>
        <translation>Chargement terminé</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Error: %1</source>
        <translation>Erreur : %1</translation>
    </message>
</context>
<context>
    <name>HelpMessageDialog</name>
    <message>
        <source>Command-line options</source>
        <translation>Options de ligne de commande</translation>
    </message>
</context>
</TS>
