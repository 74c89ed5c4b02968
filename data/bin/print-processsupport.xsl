<?xml version="1.0" encoding="UTF-8"?>
<!-- The workflow page for printing: no controls and no script. The print switches choose
     what is printed: done steps (showselected), open steps (shownotselected), notes
     (shownotes) and help texts (showhelptext). -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" indent="no" doctype-system="about:legacy-compat"/>

  <xsl:param name="active-user"/>
  <xsl:param name="active-application"/>
  <xsl:param name="template-name"/>
  <xsl:param name="project-name"/>
  <xsl:param name="script-data"/>
  <xsl:param name="template-description"/>
  <xsl:param name="showselected" select="'true'"/>
  <xsl:param name="shownotselected" select="'true'"/>
  <xsl:param name="shownotes" select="'false'"/>
  <xsl:param name="showhelptext" select="'false'"/>

  <xsl:variable name="done" select="$showselected = 'true'"/>
  <xsl:variable name="open" select="$shownotselected = 'true'"/>
  <xsl:variable name="notes" select="$shownotes = 'true'"/>

  <!-- The server hands "number - period"; the office writes the number as 556036-0793 and the
       period as 2025-01-01 – 2025-12-31. Anything else is shown as it came. -->
  <xsl:template name="application">
    <xsl:variable name="number" select="substring-before($active-application, ' - ')"/>
    <xsl:variable name="period" select="substring-after($active-application, ' - ')"/>
    <xsl:variable name="digits" select="translate($number, '0123456789', '') = ''"/>
    <xsl:choose>
      <xsl:when test="contains($active-application, ' - ')">
        <span class="number">
          <xsl:choose>
            <xsl:when test="$digits and string-length($number) = 10">
              <xsl:value-of select="concat(substring($number, 1, 6), '-', substring($number, 7))"/>
            </xsl:when>
            <xsl:when test="$digits and string-length($number) = 12">
              <xsl:value-of select="concat(substring($number, 1, 8), '-', substring($number, 9))"/>
            </xsl:when>
            <xsl:otherwise><xsl:value-of select="$number"/></xsl:otherwise>
          </xsl:choose>
        </span>
        <xsl:text> | </xsl:text>
        <span class="period">
          <xsl:choose>
            <xsl:when test="string-length($period) = 21 and substring($period, 11, 1) = '-'">
              <xsl:value-of select="concat(substring($period, 1, 10), ' &#8211; ', substring($period, 12))"/>
            </xsl:when>
            <xsl:otherwise><xsl:value-of select="$period"/></xsl:otherwise>
          </xsl:choose>
        </span>
      </xsl:when>
      <xsl:otherwise><xsl:value-of select="$active-application"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template match="/">
    <html>
      <head>
        <meta charset="UTF-8"/>
        <title><xsl:value-of select="$template-name"/></title>
        <style>
          body { font-family: "DejaVu Sans", Arial, sans-serif; font-size: 9.5pt; margin: 0; color: #000; }
          header { border-bottom: 1.5pt solid #000; margin-bottom: 8pt; }
          header h1 { font-size: 13pt; margin: 0 0 3pt 0; }
          h2 { font-size: 11pt; border-bottom: 0.5pt solid #000; margin: 10pt 0 4pt 0; page-break-after: avoid; }
          h3 { font-size: 10pt; margin: 6pt 0 3pt 0; page-break-after: avoid; }
          .node { margin: 2pt 0; page-break-inside: avoid; }
          .mark { display: inline-block; width: 14pt; font-weight: bold; }
          .signed { color: #444; font-size: 8pt; margin-left: 6pt; }
          .help { color: #444; font-size: 8pt; margin-left: 14pt; font-style: italic; }
          .note { margin-left: 14pt; white-space: pre-wrap; border-left: 1pt solid #888; padding-left: 4pt; }
          .children { margin-left: 14pt; }
          .files { margin-left: 14pt; font-size: 8pt; }
        </style>
      </head>
      <body>
        <header>
          <h1><xsl:value-of select="$template-name"/></h1>
          <xsl:if test="$template-description != ''">
            <div class="description"><xsl:value-of select="$template-description"/></div>
          </xsl:if>
          <div class="info">
            <xsl:value-of select="$active-user"/>
            <xsl:text> | </xsl:text>
            <xsl:call-template name="application"/>
            <xsl:if test="$project-name != ''">
              <xsl:text> | </xsl:text>
              <xsl:value-of select="$project-name"/>
            </xsl:if>
          </div>
        </header>
        <xsl:apply-templates select="processsupport/Controls/headlinepanel"/>
      </body>
    </html>
  </xsl:template>

  <!-- A node is printed when the switches ask for it: a step by its state, a note node for
       its note, a group when anything inside it is printed. Commands and links are actions
       of the screen only. -->
  <xsl:template name="shown">
    <xsl:param name="n" select="."/>
    <xsl:choose>
      <xsl:when test="$n/@kind = 'checkbox' or $n/@kind = 'radiogroup'">
        <xsl:if test="($done and $n/@selected = 'true') or ($open and $n/@selected != 'true')">1</xsl:if>
      </xsl:when>
      <xsl:when test="$n/@kind = 'note'">
        <xsl:if test="$notes and normalize-space($n/note) != ''">1</xsl:if>
      </xsl:when>
      <xsl:when test="$n/@kind = 'group'">
        <xsl:for-each select="$n/node">
          <xsl:call-template name="shown"/>
        </xsl:for-each>
      </xsl:when>
    </xsl:choose>
  </xsl:template>

  <xsl:template match="headlinepanel">
    <xsl:variable name="any"><xsl:for-each select="panel/node"><xsl:call-template name="shown"/></xsl:for-each></xsl:variable>
    <xsl:if test="$any != ''">
      <h2><xsl:value-of select="@title"/></h2>
      <xsl:apply-templates select="panel"/>
    </xsl:if>
  </xsl:template>

  <xsl:template match="panel">
    <xsl:variable name="any"><xsl:for-each select="node"><xsl:call-template name="shown"/></xsl:for-each></xsl:variable>
    <xsl:if test="$any != ''">
      <div class="panel">
        <h3><xsl:value-of select="@title"/></h3>
        <xsl:apply-templates select="node"/>
      </div>
    </xsl:if>
  </xsl:template>

  <xsl:template name="details">
    <xsl:if test="$showhelptext = 'true' and @help">
      <div class="help"><xsl:value-of select="@help"/></div>
    </xsl:if>
    <xsl:if test="$notes and normalize-space(note) != '' and @kind != 'note'">
      <div class="note"><xsl:value-of select="note"/></div>
    </xsl:if>
    <xsl:if test="file">
      <div class="files">
        <xsl:for-each select="file">
          <div><xsl:value-of select="@name"/><xsl:if test="@description != ''"> (<xsl:value-of select="@description"/>)</xsl:if></div>
        </xsl:for-each>
      </div>
    </xsl:if>
  </xsl:template>

  <xsl:template match="node">
    <xsl:variable name="shown"><xsl:call-template name="shown"/></xsl:variable>
    <xsl:if test="$shown != ''">
      <div class="node {@kind}">
        <xsl:choose>
          <xsl:when test="@kind = 'checkbox'">
            <span class="mark"><xsl:choose><xsl:when test="@selected = 'true'">&#9746;</xsl:when><xsl:otherwise>&#9744;</xsl:otherwise></xsl:choose></span>
            <xsl:value-of select="@text"/>
          </xsl:when>
          <xsl:when test="@kind = 'radiogroup'">
            <span class="mark"><xsl:choose><xsl:when test="@selected = 'true'">&#9673;</xsl:when><xsl:otherwise>&#9675;</xsl:otherwise></xsl:choose></span>
            <xsl:value-of select="@text"/>
            <xsl:if test="option[@selected = 'true']">: <b><xsl:value-of select="option[@selected = 'true']/@text"/></b></xsl:if>
          </xsl:when>
          <xsl:when test="@kind = 'note'">
            <div><xsl:value-of select="@text"/></div>
            <div class="note"><xsl:value-of select="note"/></div>
          </xsl:when>
          <xsl:otherwise>
            <div><b><xsl:value-of select="@text"/></b></div>
          </xsl:otherwise>
        </xsl:choose>
        <xsl:if test="@signed-by or @date">
          <span class="signed"><xsl:value-of select="normalize-space(concat(@signed-by, ' ', @date))"/></span>
        </xsl:if>
        <xsl:call-template name="details"/>
        <xsl:if test="@kind = 'group'">
          <div class="children"><xsl:apply-templates select="node"/></div>
        </xsl:if>
      </div>
    </xsl:if>
  </xsl:template>
</xsl:stylesheet>
