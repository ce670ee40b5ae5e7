#!/bin/sh
# Writes the image files the reader tests load, with ImageMagick, and the raw pixels they must
# decode to. Usage: write-fixtures.sh <convert> <directory>
#
# "pattern" is a 17×11 RGBA picture whose pixels all differ (ImageTestSupport.h knows the sizes),
# "square" the same at 16×8 (ImageMagick writes DDS levels of power-of-two sizes only), "smooth" a
# 40×24 RGB gradient for the lossy codecs. ImageMagick writes a TGA's rows in the
# order it holds them, marked with the orientation it is given, so a bottom-up file of a picture
# is the flipped picture marked BottomLeft.
set -eu
convert=$1
out=$2
mkdir -p "$out"
cd "$out"

# References: the pixels every decoder must give back. Every file below is written from them, so
# that no conversion of ImageMagick's rounds a value differently.
colours="-channel R -fx i*15/255 -channel G -fx j*23/255 -channel B -fx (i*j*7%256)/255 +channel
  -alpha set -channel A -fx (40+i*5+j*7)/255 +channel"
$convert -size 17x11 xc:black $colours -depth 8 rgba:pattern.rgba
$convert -size 16x8 xc:black $colours -depth 8 bgra:square.bgra
$convert -size 17x11 -depth 8 rgba:pattern.rgba -alpha off -colorspace gray gray:pattern.gray
$convert -size 40x24 gradient:orange-navy -depth 8 rgb:smooth.rgb
$convert -size 64x64 xc:gray -seed 3 +noise Random -alpha set -depth 8 rgba:noise.rgba

pattern="-size 17x11 -depth 8 rgba:pattern.rgba"
grey="-size 17x11 -depth 8 gray:pattern.gray"
square="-size 16x8 -depth 8 bgra:square.bgra"
smooth="-size 40x24 -depth 8 rgb:smooth.rgb"
# No dates or other text chunks, so that every build writes the same bytes.
png="-strip -define png:exclude-chunks=date,time"

# TGA: true colour of both pixel sizes, uncompressed (type 2) and run-length (type 10), grey
# (type 3), and a top-left origin.
$convert $pattern -alpha off -flip -orient BottomLeft -compress None type2_24.tga
$convert $pattern -flip -orient BottomLeft -compress None type2_32.tga
$convert $grey -flip -orient BottomLeft -compress None type3_8.tga
$convert $pattern -alpha off -flip -orient BottomLeft -compress RLE type10_24.tga
$convert $pattern -flip -orient BottomLeft -compress RLE type10_32.tga
$convert $pattern -orient TopLeft -compress None topleft_32.tga

# DDS: DXT1 with its whole chain of 9 levels, DXT5 with levels, 32-bit BGRA with levels, and the
# 24-bit pixels ImageMagick writes for a picture without alpha.
$convert -size 256x256 gradient:red-blue -define dds:compression=dxt1 -define dds:mipmaps=8 \
  dxt1_256.dds
$convert -size 64x32 gradient:red-blue -alpha set -define dds:compression=dxt5 \
  -define dds:mipmaps=6 dxt5_64x32.dds
$convert $square -define dds:compression=none -define dds:mipmaps=3 bgra_mips.dds
$convert $pattern -alpha off -define dds:compression=none -define dds:mipmaps=0 bgr24.dds

# PNG: 8-bit RGBA and RGB, 16-bit RGBA, interlaced, palette with transparency, grey with a tRNS
# chunk (black transparent), and a noisy picture, plain and interlaced, for cuts inside its image
# data.
$convert $pattern $png PNG32:rgba.png
$convert $pattern -alpha off $png PNG24:rgb.png
$convert $pattern -depth 16 $png PNG64:rgba16.png
$convert $pattern -interlace PNG $png PNG32:interlaced.png
$convert -size 1x1 xc:red xc:lime xc:blue xc:black +append -transparent black $png PNG8:palette.png
$convert -size 1x1 "xc:gray(255)" "xc:gray(128)" "xc:gray(0)" "xc:gray(51)" +append \
  -colorspace gray -transparent "gray(0)" $png -define png:color-type=0 -define png:bit-depth=8 \
  grey_trns.png
$convert -depth 8 -size 64x64 rgba:noise.rgba $png PNG32:noise.png
$convert -depth 8 -size 64x64 rgba:noise.rgba -interlace PNG $png PNG32:noise_interlaced.png

# JPEG: colour, progressive, grey, CMYK (which the reader refuses) and one pixel.
$convert $smooth -quality 95 rgb.jpg
$convert $smooth -quality 95 -interlace JPEG progressive.jpg
$convert $smooth -colorspace gray -quality 95 grey.jpg
$convert $smooth -colorspace CMYK cmyk.jpg
$convert -size 1x1 "xc:rgb(200,100,50)" -quality 100 pixel.jpg

# WebP: lossless with alpha, and lossy.
$convert $pattern -define webp:lossless=true lossless.webp
$convert $smooth -quality 95 lossy.webp
